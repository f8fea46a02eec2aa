// Scene objects and the Windows render context against scripted drawing contexts: what crosses
// to the drawing pictures on each update, the cursor and share-frame guards, the hardware choice
// and the device-restoring tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "media/base/video_frame.h"
#include "media/engine/content.h"
#include "media/engine/engine_folders.h"
#include "media/engine/engine_settings.h"
#include "media/engine/gpu_info.h"
#include "media/render/inner_wnd.h"
#include "media/render/render_context_win.h"
#include "media/render/tests/gdi_test_window.h"
#include "media/render/tests/recording_draw.h"
#include "platform/win/win_testing.h"
#include "tools/testing/files.h"

namespace Pelam {
namespace {

using test::DrawLog;
using test::ScriptedFactory;
using Backends = std::vector<ScriptedFactory::Backend>;

// A render context over a scripted back end in a plain window.
struct Scene {
  Scene() : Scene(std::vector<ScriptedFactory::Backend>{{kBackendGdi, {}}}) {}
  // The members are built in declaration order, so the factory hook is in place before
  // CreateRenderContextWin asks for a drawing context. The window calls CDrawCtx_GDI::Create
  // directly for its own context.
  explicit Scene(std::vector<ScriptedFactory::Backend> backends)
      : factory(&log, std::move(backends)), window(64, 48) {
    const PelamRect r{0, 0, 64, 48};
    // The result is kept and not asserted here, so a test can build a Scene with no usable back
    // end and check the failure. The second interface is queried only when there is a context to
    // ask.
    created = CreateRenderContextWin(window.window, &r, false, ctx.Receive());
    if (ctx) QueryInterfaceAs(ctx.get(), win.Receive());
  }
  // The log must stay the first member. Recording contexts and pictures write to it through a raw
  // pointer, and since members are destroyed in reverse order, win and ctx are released first,
  // then the window, then the factory hook, and the log goes last.
  DrawLog log;
  ScriptedFactory factory;
  GdiTestWindow window;
  HRESULT created = PELAM_E_FAIL;
  CTqnPtr<IRenderContext> ctx;
  CTqnPtr<IRenderContextWin> win;
};

// Source of pixel buffers for the tests. Make returns a raw pointer whose reference belongs to the
// caller, who gives it back with Release. Tests declare this before the objects that take the
// buffers, so those objects are destroyed before the pool.
struct Buffers {
  CSimpleBufferPoolMostSharing pool{16};
  CSimpleBuffer* Make(uint32_t bytes, uint8_t fill = 0) {
    CSimpleBuffer* b = pool.Alloc(bytes);
    // The length is set to exactly the bytes asked for, because the refusal tests depend on sizes
    // that are one byte short, such as 63 bytes for a 4x4 cursor of 32 bits.
    b->SetLength(bytes);
    std::memset(b->Data(), fill, bytes);
    return b;
  }
};

CTqnPtr<IVideoFrame> MakeFrame(IVideoFrameAllocator* alloc, uint32_t format, uint32_t w, uint32_t h,
                               uint32_t range = 0, int rotation = 0) {
  CTqnPtr<IVideoFrame> f;
  // At least 16 bytes are allocated, so a format for which VideoFormatFrameBytes gives a smaller
  // size still yields a frame with a buffer. The pixels are not filled in, as the tests look at
  // calls and rectangles and not at frame contents.
  const uint64_t bytes = std::max<uint64_t>(VideoFormatFrameBytes(format, w, h), 16);
  alloc->Alloc(uint32_t(bytes), f.Receive());
  const VideoFormat vf{format, range, w, h};
  f->SetFormat(&vf);
  f->SetLength(uint32_t(bytes));
  f->SetRotation(rotation);
  return f;
}

// Rectangles are x, y, width and height. The source covers the whole of the 8x8 pictures used
// below, and the destination doubles it.
constexpr PelamRect kSrc{0, 0, 8, 8};
constexpr PelamRect kDst{0, 0, 16, 16};

// Checks by the log's counters which part of an update reaches the drawing picture: pixels only
// for a new buffer, the placement on each call.
TEST(SceneObjects, PictureWithTheSameBufferIsOnlyPlacedAgain) {
  Scene s;
  Buffers b;
  CTqnPtr<IRenderPicture> pic;
  ASSERT_EQ(s.ctx->CreatePictureObj(pic.Receive()), PELAM_OK);
  CSimpleBuffer* buf = b.Make(8 * 8 * 4);
  ASSERT_EQ(pic->SetPicture(buf, 8, 8, 255, &kSrc, &kDst), PELAM_OK);
  EXPECT_EQ(s.log.setData, 1);
  EXPECT_EQ(s.log.setPlacement, 1);
  // Only the destination differs from the first call, so the placement count goes from 1 to 2
  // while the picture and data counts stay at 1.
  const PelamRect moved{4, 4, 16, 16};
  ASSERT_EQ(pic->SetPicture(buf, 8, 8, 255, &kSrc, &moved), PELAM_OK);
  EXPECT_EQ(s.log.pictures, 1);
  EXPECT_EQ(s.log.setData, 1);
  EXPECT_EQ(s.log.setPlacement, 2);
  // A new size makes the picture anew.
  CSimpleBuffer* bigger = b.Make(16 * 8 * 4);
  ASSERT_EQ(pic->SetPicture(bigger, 16, 8, 255, &kSrc, &moved), PELAM_OK);
  EXPECT_EQ(s.log.pictures, 2);
  EXPECT_EQ(s.log.setData, 2);
  buf->Release();
  bigger->Release();
}

// Repeats the same updates on three kinds of object for three rounds. The first round may hand
// over pixels, and the later ones may only place and draw.
TEST(SceneObjects, AStillSceneCostsOneDrawPerObjectAndNoPixels) {
  Scene s;
  Buffers b;
  CTqnPtr<IVideoFrameAllocator> alloc;
  ASSERT_EQ(CreateVideoFrameAllocator(16, alloc.Receive()), PELAM_OK);
  CTqnPtr<IRenderPicture> pic;
  CTqnPtr<IRenderColor> colour;
  CTqnPtr<IRenderFrame> frame;
  s.ctx->CreatePictureObj(pic.Receive());
  s.ctx->CreateColorObj(colour.Receive());
  s.ctx->CreateFrameObj(frame.Receive());
  CSimpleBuffer* buf = b.Make(8 * 8 * 4);
  CTqnPtr<IVideoFrame> f = MakeFrame(alloc.get(), VIDEO_FORMAT_I420, 8, 8);
  const PelamColor red{255, 0, 0, 255};
  int setData = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(pic->SetPicture(buf, 8, 8, 255, &kSrc, &kDst), PELAM_OK);
    ASSERT_EQ(colour->SetColor(&red, &kDst), PELAM_OK);
    ASSERT_EQ(frame->SetFrame(f.get(), nullptr, false, false, &kSrc, &kDst), PELAM_OK);
    // The counter runs on across rounds, so each round is measured as a difference: one draw for
    // each of the three objects.
    const int drawsBefore = s.log.pictureDraws;
    pic->Draw();
    colour->Draw();
    frame->Draw();
    EXPECT_EQ(s.log.pictureDraws - drawsBefore, 3);
    // Taken after the first round only. It is 3, one hand-over per object, and the total after the
    // last round must still be the same 3.
    if (i == 0) setData = s.log.setData;
  }
  EXPECT_EQ(setData, 3);
  EXPECT_EQ(s.log.setData, 3) << "nothing changed, no pixels crossed again";
  EXPECT_EQ(s.log.pictures, 3);
  buf->Release();
}

TEST(SceneObjects, UnsupportedFrameFormatAndAcceleratedOnGdiFail) {
  Scene s;
  CTqnPtr<IVideoFrameAllocator> alloc;
  ASSERT_EQ(CreateVideoFrameAllocator(16, alloc.Receive()), PELAM_OK);
  CTqnPtr<IRenderFrame> frame;
  s.ctx->CreateFrameObj(frame.Receive());
  CTqnPtr<IVideoFrame> rgb = MakeFrame(alloc.get(), VIDEO_FORMAT_RGB24, 8, 8);
  // The refused format leaves the object without a picture, so the Draw that follows adds nothing
  // to the count.
  EXPECT_EQ(frame->SetFrame(rgb.get(), nullptr, false, false, &kSrc, &kDst), PELAM_E_FAIL);
  frame->Draw();
  EXPECT_EQ(s.log.pictureDraws, 0);

  CTqnPtr<IRenderContextAccel> accel;
  ASSERT_EQ(QueryInterfaceAs(s.ctx.get(), accel.Receive()), PELAM_OK);
  int high = 0;
  uint32_t low = 0;
  // The render context answers the acceleration interface even on GDI, but the scripted GDI
  // context does not offer IDrawContextAccel or IDrawContextD3d11. The check therefore says
  // S_FALSE and the adapter query fails, and the fixed 7 and 9 of the recording context are never
  // reached.
  EXPECT_EQ(accel->CheckAccel(), PELAM_S_FALSE);
  EXPECT_EQ(accel->GetAdapterLuid(&high, &low), PELAM_E_FAIL);
  int state = -1;
  EXPECT_EQ(s.win->GetDeviceState(&state), PELAM_OK);
  // The back end was given no state script, and an empty script answers 0.
  EXPECT_EQ(state, 0);
}

// A 1-bit cursor of one row of four pixels: each mask/colour pair converts as a cursor does.
TEST(SceneObjects, OneBitCursorConversion) {
  Scene s;
  Buffers b;
  CTqnPtr<IRenderAsFrame> as;
  s.ctx->CreateAsFrameObj(as.Receive());
  // Pixels 0..3: (mask, colour) = (0,0) (0,1) (1,0) (1,1); mask row at 0, colour row at 4.
  CSimpleBuffer* img = b.Make(8);
  img->Data()[0] = 0x30;  // mask bits 0011....
  img->Data()[4] = 0x50;  // colour bits 0101....
  const int size[2] = {4, 1};
  const PelamRect cs{0, 0, 4, 1};
  // The last numbers are the stride 4, 1 bit per pixel, the mask at offset 0 and the colour at
  // offset 4. With one row of 4 bytes in each plane the 8-byte buffer is used exactly.
  ASSERT_EQ(as->SetCursor(1, img, size, 4, 1, 0, 4, &cs, &cs), PELAM_OK);
  std::vector<uint8_t> px(16);
  {
    std::lock_guard<std::mutex> g(s.log.mu);
    ASSERT_FALSE(s.log.data.empty());
    // The log holds only the pointer, not a copy, so the converted pixels are read while the
    // cursor object is still alive. Four pixels of four bytes make 16.
    std::memcpy(px.data(), s.log.data.back(), 16);
  }
  // Four bytes for each pixel, in the order of the pairs above: (0,0) gives 0,0,0,255, (0,1) gives
  // 255 four times, (1,0) gives four zeros, and (1,1) gives the same bytes as (0,0).
  const uint8_t want[16] = {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255};
  EXPECT_EQ(std::memcmp(px.data(), want, 16), 0);
  img->Release();
}

// A cursor is accepted before there is a share frame, but it is not drawn alone: SetCursor
// succeeds and Draw still makes no picture draw.
TEST(SceneObjects, ShareCursorWithoutAFrameDrawsNothing) {
  Scene s;
  Buffers b;
  CTqnPtr<IRenderAsFrame> as;
  s.ctx->CreateAsFrameObj(as.Receive());
  CSimpleBuffer* img = b.Make(4 * 4 * 4, 0x80);
  const int size[2] = {4, 4};
  const PelamRect cs{0, 0, 4, 4};
  ASSERT_EQ(as->SetCursor(1, img, size, 16, 32, 0, 0, &cs, &cs), PELAM_OK);
  as->Draw();
  EXPECT_EQ(s.log.pictureDraws, 0);
  img->Release();
}

TEST(SceneObjects, UnreadableCursorsAreClearedAndRefused) {
  Scene s;
  Buffers b;
  CTqnPtr<IRenderAsFrame> as;
  s.ctx->CreateAsFrameObj(as.Receive());
  CSimpleBuffer* frame = b.Make(8 * 8 * 4);
  const int fmt[4] = {2, 1, 8, 8};
  const PelamRect area{0, 0, 8, 8};
  // A frame must be set first. Without one Draw makes no picture draw at all, as the test above
  // shows, and the counts below could not tell a cleared cursor from a kept one.
  ASSERT_EQ(as->SetFrame(1, frame, fmt, &area, nullptr, 0, 0, &kSrc, &kDst), PELAM_OK);
  struct Case {
    const char* name;
    int w, h, stride;
    uint8_t bits;
    int colourOffset;
    uint32_t bytes;
  };
  // Each row breaks one rule and leaves the rest in order. For 4x4 at 32 bits the need is 4 rows
  // of 16 bytes, 64, and 63 are given. For the 1-bit cursor the colour rows start at 4 and take 4
  // more, 8, and 7 are given. The 24-bit and the 4097-wide cursors have all their bytes, so depth
  // and size alone refuse them.
  const Case cases[] = {
      {"24-bit", 4, 4, 12, 24, 0, 48},
      {"too short 32-bit", 4, 4, 16, 32, 0, 63},
      {"too short 1-bit colour rows", 8, 4, 1, 1, 4, 7},
      {"negative stride", 4, 4, -16, 32, 48, 64},
      {"over-size", 4097, 1, 4097 * 4, 32, 0, 4097 * 4},
  };
  for (const Case& c : cases) {
    CSimpleBuffer* good = b.Make(64, 0x40);
    const int okSize[2] = {4, 4};
    const PelamRect cs{0, 0, 4, 4};
    // A readable cursor is set again in each round, so that the refusal has something to clear.
    // Without it the draw count would be the same whether or not the old cursor was dropped.
    ASSERT_EQ(as->SetCursor(1, good, okSize, 16, 32, 0, 0, &cs, &cs), PELAM_OK) << c.name;
    CSimpleBuffer* img = b.Make(c.bytes);
    const int size[2] = {c.w, c.h};
    EXPECT_EQ(as->SetCursor(2, img, size, c.stride, c.bits, 0, c.colourOffset, &cs, &cs), PELAM_E_INVALIDARG)
        << c.name;
    const int before = s.log.pictureDraws;
    as->Draw();
    EXPECT_EQ(s.log.pictureDraws - before, 1) << c.name << ": the frame is drawn, the cursor is gone";
    img->Release();
    good->Release();
  }
  frame->Release();
}

// Share frames differ from cursors here: a refused cursor removes the one before it, while a
// refused frame leaves the earlier frame in place and still drawn.
TEST(SceneObjects, UnreadableShareFramesAreRefusedAndThePreviousStays) {
  Scene s;
  Buffers b;
  CTqnPtr<IRenderAsFrame> as;
  s.ctx->CreateAsFrameObj(as.Receive());
  CSimpleBuffer* first = b.Make(8 * 8 * 4);
  const int rgb[4] = {2, 1, 8, 8};
  const PelamRect area{0, 0, 8, 8};
  ASSERT_EQ(as->SetFrame(1, first, rgb, &area, nullptr, 0, 0, &kSrc, &kDst), PELAM_OK);
  struct Case {
    const char* name;
    int format[4];
    PelamRect area;
    uint32_t bytes;
  };
  // The short buffers lack one byte: 8x8 needs 96 bytes as I420 or NV12, 256 as RGB32 and 192 as
  // I444. The 16385-wide frame has its full 65540 bytes, so only its size refuses it. In the last
  // row the area starts at 4 and is 8 wide, ending at 12 in a frame of 8.
  const Case cases[] = {
      {"I420 too short", {1, 0, 8, 8}, {0, 0, 8, 8}, 8 * 8 * 3 / 2 - 1},
      {"NV12 too short", {7, 0, 8, 8}, {0, 0, 8, 8}, 8 * 8 * 3 / 2 - 1},
      {"RGB32 too short", {2, 0, 8, 8}, {0, 0, 8, 8}, 8 * 8 * 4 - 1},
      {"I444 too short", {6, 0, 8, 8}, {0, 0, 8, 8}, 8 * 8 * 3 - 1},
      {"too large", {2, 0, 16385, 1}, {0, 0, 16385, 1}, 16385 * 4},
      {"zero width", {2, 0, 0, 8}, {0, 0, 0, 8}, 64},
      {"empty area", {2, 0, 8, 8}, {0, 0, 0, 0}, 8 * 8 * 4},
      {"area outside", {2, 0, 8, 8}, {4, 0, 8, 8}, 8 * 8 * 4},
  };
  for (const Case& c : cases) {
    CSimpleBuffer* buf = b.Make(c.bytes);
    EXPECT_EQ(as->SetFrame(2, buf, c.format, &c.area, nullptr, 0, 0, &kSrc, &kDst), PELAM_E_INVALIDARG) << c.name;
    buf->Release();
    as->Draw();
    // The lock is taken only after Draw, because the recording picture's Draw locks the same
    // non-recursive mutex and would deadlock under it.
    std::lock_guard<std::mutex> g(s.log.mu);
    ASSERT_FALSE(s.log.drawnData.empty());
    // The drawn pointer is the first buffer's own memory, so this also shows that a 32-bit frame
    // reaches the picture without being copied.
    EXPECT_EQ(s.log.drawnData.back(), first->Data()) << c.name << ": the previous picture stays";
  }
  first->Release();
}

// ---- the Windows render context ----

TEST(RenderContextWin, RestoreDeviceTables) {
  // Each case plays a script of device states to one RestoreDevice call, then checks its answer,
  // the back end in force, the recreate and reset counts, and which pictures outlived it.
  struct Case {
    const char* name;
    int backend;
    // Each query takes the front state and the last one repeats. With {2, 0} the first query sees
    // 2, and after one recreate the next sees 0. With {3, 2} a reset is tried, the device still
    // answers 2, and the result is S_FALSE.
    std::deque<int> states;
    HRESULT result;
    bool endsInGdi;
    int recreates, resets;
    // Whether the object still draws without a new update, that is, whether its drawing picture
    // survived the restore. On plain Direct3D 9 a reset drops the frame picture but keeps the
    // colour one, and a recreate or a fall to GDI drops both.
    bool frameKept, colourKept;
  };
  const Case cases[] = {
      {"D3D11 ready", kBackendD3d11, {0}, PELAM_OK, false, 0, 0, true, true},
      {"D3D11 occluded", kBackendD3d11, {1}, PELAM_S_FALSE, false, 0, 0, true, true},
      {"D3D11 state 2 recreates", kBackendD3d11, {2, 0}, PELAM_OK, false, 1, 0, false, false},
      {"D3D11 state 2 then 3 falls back", kBackendD3d11, {2, 3}, PELAM_OK, true, 1, 0, false, false},
      {"D3D11 state 3 falls back", kBackendD3d11, {3}, PELAM_OK, true, 0, 0, false, false},
      {"D3D9 state 3 resets the frames", kBackendD3d9, {3, 0}, PELAM_OK, false, 0, 1, false, true},
      {"D3D9Ex state 3 resets alone", kBackendD3d9Ex, {3, 0}, PELAM_OK, false, 0, 1, true, true},
      {"D3D9 state 2 recreates", kBackendD3d9, {2, 0}, PELAM_OK, false, 1, 0, false, false},
      {"D3D9 state 4 falls back", kBackendD3d9, {4}, PELAM_OK, true, 0, 0, false, false},
      {"D3D9 reset still lost", kBackendD3d9, {3, 2}, PELAM_S_FALSE, false, 0, 1, false, true},
  };
  for (const Case& c : cases) {
    // GDI is offered beside the back end under test, so a fallback has somewhere to go. Back ends
    // that are asked earlier and are not listed fail, which leaves the context on the one wanted.
    Scene s(Backends{{c.backend, c.states}, {kBackendGdi, {}}});
    ASSERT_EQ(s.created, PELAM_OK) << c.name;
    int accel = 0;
    s.win->IsAccelerated(&accel);
    ASSERT_EQ(accel, 1) << c.name;
    CTqnPtr<IVideoFrameAllocator> alloc;
    CreateVideoFrameAllocator(16, alloc.Receive());
    CTqnPtr<IRenderFrame> frame;
    CTqnPtr<IRenderColor> colour;
    s.ctx->CreateFrameObj(frame.Receive());
    s.ctx->CreateColorObj(colour.Receive());
    CTqnPtr<IVideoFrame> f = MakeFrame(alloc.get(), VIDEO_FORMAT_I420, 8, 8);
    const PelamColor red{255, 0, 0, 255};
    // The pictures are made before the restore so that their loss can be seen. Nothing up to
    // RestoreDevice may query the device state, or the first entry of a longer script would
    // already be used up.
    ASSERT_EQ(frame->SetFrame(f.get(), nullptr, false, false, &kSrc, &kDst), PELAM_OK);
    ASSERT_EQ(colour->SetColor(&red, &kDst), PELAM_OK);
    EXPECT_EQ(s.win->RestoreDevice(), c.result) << c.name;
    s.win->IsAccelerated(&accel);
    EXPECT_EQ(accel, c.endsInGdi ? 0 : 1) << c.name;
    EXPECT_EQ(s.log.recreates, c.recreates) << c.name;
    EXPECT_EQ(s.log.resets, c.resets) << c.name;
    const int before = s.log.pictureDraws;
    frame->Draw();
    EXPECT_EQ(s.log.pictureDraws - before, c.frameKept ? 1 : 0) << c.name << ": frame picture";
    colour->Draw();
    // The difference still counts from before the frame's draw, so the expected number is the sum
    // of both objects.
    EXPECT_EQ(s.log.pictureDraws - before, (c.frameKept ? 1 : 0) + (c.colourKept ? 1 : 0)) << c.name;
  }
}

TEST(RenderContextWin, ResizeReleasesFramesOnlyOnPlainDirect3D9) {
  for (int backend : {kBackendD3d9, kBackendD3d9Ex, kBackendD3d11, kBackendGdi}) {
    Scene s(Backends{{backend, {}}, {kBackendGdi, {}}});
    CTqnPtr<IVideoFrameAllocator> alloc;
    CreateVideoFrameAllocator(16, alloc.Receive());
    CTqnPtr<IRenderFrame> frame;
    s.ctx->CreateFrameObj(frame.Receive());
    CTqnPtr<IVideoFrame> f = MakeFrame(alloc.get(), VIDEO_FORMAT_I420, 8, 8);
    ASSERT_EQ(frame->SetFrame(f.get(), nullptr, false, false, &kSrc, &kDst), PELAM_OK);
    const PelamRect bigger{0, 0, 128, 96};
    EXPECT_EQ(s.ctx->Resize(&bigger), PELAM_OK);
    EXPECT_EQ(s.log.resizes, 1);
    frame->Draw();
    // Resize drops the frame picture only for plain Direct3D 9, where this draw adds nothing. The
    // other three back ends still draw the old picture.
    EXPECT_EQ(s.log.pictureDraws, backend == kBackendD3d9 ? 0 : 1) << backend;
    // The next update makes it again.
    ASSERT_EQ(frame->SetFrame(f.get(), nullptr, false, false, &kSrc, &kDst), PELAM_OK);
    frame->Draw();
    // The count is a running total: 0 + 1 on plain Direct3D 9, and 1 + 1 on the others.
    EXPECT_EQ(s.log.pictureDraws, backend == kBackendD3d9 ? 1 : 2) << backend;
  }
}

TEST(RenderContextWin, ObjectsRegisterWhileTheyLive) {
  Scene s;
  // RegisteredCount belongs to the concrete class, so the interface pointer is cast down to it.
  // This holds because the Scene's context comes from CreateRenderContextWin.
  auto* win = static_cast<CRenderContextWin*>(static_cast<IRenderContextWin*>(s.win.get()));
  {
    CTqnPtr<IRenderFrame> f;
    CTqnPtr<IRenderAsFrame> a;
    CTqnPtr<IRenderPicture> p;
    CTqnPtr<IRenderColor> c;
    s.ctx->CreateFrameObj(f.Receive());
    s.ctx->CreateAsFrameObj(a.Receive());
    s.ctx->CreatePictureObj(p.Receive());
    s.ctx->CreateColorObj(c.Receive());
    // The plain frame object and the share-frame object are registered under the same kind, hence
    // 2. Leaving the block releases all four objects, and the counts must fall to 0.
    EXPECT_EQ(win->RegisteredCount(kObjFrame), 2u);
    EXPECT_EQ(win->RegisteredCount(kObjPicture), 1u);
    EXPECT_EQ(win->RegisteredCount(kObjColor), 1u);
  }
  EXPECT_EQ(win->RegisteredCount(kObjFrame), 0u);
  EXPECT_EQ(win->RegisteredCount(kObjPicture), 0u);
  EXPECT_EQ(win->RegisteredCount(kObjColor), 0u);
}

TEST(RenderContextWin, WithoutAnyContext) {
  {
    // Even GDI is left out, so no request to the factory can succeed. The block ends before the
    // next Scene is built, because a ScriptedFactory installs the hook when it is made and clears
    // it when it goes.
    Scene none(std::vector<ScriptedFactory::Backend>{});
    EXPECT_EQ(none.created, PELAM_E_FAIL) << "creation answers the factory's failure";
  }
  Scene s;
  Buffers b;
  CTqnPtr<IRenderPicture> pic;
  s.ctx->CreatePictureObj(pic.Receive());
  // This affects only later requests. The context already made stays in use until Recreate asks
  // for another and gets none.
  s.factory.SetAvailable({});
  EXPECT_EQ(s.win->Recreate(), PELAM_E_FAIL);
  CSimpleBuffer* buf = b.Make(8 * 8 * 4);
  EXPECT_EQ(pic->SetPicture(buf, 8, 8, 255, &kSrc, &kDst), PELAM_E_FAIL);
  // Both start at values other than those expected, so the checks below show that the calls wrote
  // their answers.
  int accel = 1, state = 0;
  EXPECT_EQ(s.win->IsAccelerated(&accel), PELAM_OK);
  EXPECT_EQ(accel, 0);
  EXPECT_EQ(s.win->GetDeviceState(&state), PELAM_OK);
  // There is no drawing context left to ask, so the 2 is the render context's own answer and not a
  // scripted state.
  EXPECT_EQ(state, 2);
  EXPECT_LT(s.ctx->BeginDraw(), 0);
  EXPECT_EQ(s.ctx->EndDraw(), PELAM_E_FAIL);
  EXPECT_EQ(s.ctx->FillColor(&kDst, nullptr), PELAM_OK);
  // The render context stays usable without a drawing context: a restore that gets nothing answers
  // S_FALSE and can be tried again. Once the factory offers GDI it succeeds, and the picture
  // object made before the loss takes its picture again.
  EXPECT_EQ(s.win->RestoreDevice(), PELAM_S_FALSE);
  s.factory.SetAvailable({{kBackendGdi, {}}});
  EXPECT_EQ(s.win->RestoreDevice(), PELAM_OK);
  EXPECT_EQ(pic->SetPicture(buf, 8, 8, 255, &kSrc, &kDst), PELAM_OK);
  buf->Release();
}

// The hardware choice: which factories are asked, by settings, session and processor.
class HardwareChoice : public ::testing::Test {
 protected:
  // Puts back the process-wide state that the tests change: the content, the settings file, the
  // processor query and the session flag. It runs after a failed assertion too, and inited_ keeps
  // it from undoing an Init that did not succeed or was already undone.
  void TearDown() override {
    if (inited_) GetContent(0)->Uninit();
    std::filesystem::remove(path_);
    CGpuInfo::SetCpuidForTesting(nullptr);
    plat::win::set_remote_session_for_testing(false);
  }
  void Start(const std::string& ini) {
    ASSERT_TRUE(GetSettingsFilePath(&path_));
    // A settings file left from an earlier round is removed first, so that an empty ini text
    // really means the defaults. The new file has to be there before Init.
    std::filesystem::remove(path_);
    if (!ini.empty()) tqn::test::write_file(path_, ini);
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    inited_ = true;
  }
  std::vector<int> Asked() {
    // The default Scene can make only GDI. Each hardware back end that is tried fails and the
    // choice moves on, so the factory's list shows the whole order of attempts and not just the
    // first that works.
    Scene s;
    EXPECT_EQ(s.created, PELAM_OK);
    return s.factory.Asked();
  }
  std::string path_;
  bool inited_ = false;
};

// The processor query is replaced by a plain function, which can carry no data of its own, so the
// brand text reaches it through this global.
const char* g_render_context_brand = "";
// Leaf 0x80000000 answers that leaves go up to 0x80000004. The three from 0x80000002 on each
// return 16 bytes of a 48-byte brand text, so 0x80000003 gives bytes 16 to 31. Those are the only
// other leaves that may be asked, since the leaf number is used directly as an offset.
void FakeCpuid(uint32_t leaf, uint32_t regs[4]) {
  if (leaf == 0x80000000u) {
    regs[0] = 0x80000004u;
    regs[1] = regs[2] = regs[3] = 0;
    return;
  }
  char text[48] = {};
  // The buffer starts zeroed and one byte is held back, so the text always ends in a zero however
  // long the brand is.
  std::strncpy(text, g_render_context_brand, sizeof text - 1);
  std::memcpy(regs, text + 16 * (leaf - 0x80000002u), 16);
}

TEST_F(HardwareChoice, Table) {
  const std::vector<int> all11 = {kBackendD3d11, kBackendD3d9Ex, kBackendD3d9, kBackendGdi};
  const std::vector<int> all9 = {kBackendD3d9Ex, kBackendD3d9, kBackendGdi};
  const std::vector<int> gdi = {kBackendGdi};
  struct Case {
    const char* name;
    const char* ini;
    const char* brand;
    bool remote;
    std::vector<int> asked;
  };
  // One thing changes per row against the defaults. The d3dapi setting and the two older
  // processors drop only Direct3D 11 from the attempts, while the GDI method and a remote session
  // leave no hardware attempt at all.
  const Case cases[] = {
      {"defaults", "", "AMD Ryzen 7", false, all11},
      {"method GDI", "[render]\nmethod=GDI\n", "AMD Ryzen 7", false, gdi},
      {"d3dapi 9", "[render]\nd3dapi=9\n", "AMD Ryzen 7", false, all9},
      {"Core 2 Duo", "", "Intel(R) Core(TM)2 Duo CPU E8400", false, all9},
      {"Pentium Dual-Core", "", "Pentium(R) Dual-Core CPU E5200", false, all9},
      {"remote session", "", "AMD Ryzen 7", true, gdi},
  };
  for (const Case& c : cases) {
    g_render_context_brand = c.brand;
    CGpuInfo::SetCpuidForTesting(&FakeCpuid);
    // The fake processor and session go in before Start and before the Scene is made, so both Init
    // and the hardware choice run with them.
    plat::win::set_remote_session_for_testing(c.remote);
    Start(c.ini);
    EXPECT_EQ(Asked(), c.asked) << c.name;
    // Each round ends the content itself, so the next Start reads its own settings. Clearing
    // inited_ keeps TearDown from ending it a second time.
    GetContent(0)->Uninit();
    inited_ = false;
  }
}

TEST_F(HardwareChoice, MethodGdiKeepsGdiWhenAccelerationIsAskedFor) {
  Start("[render]\nmethod=GDI\n");
  // Hardware back ends are on offer here, so only the setting can be what keeps the context on
  // GDI. SetAccelerated still answers OK although nothing changes.
  Scene s(Backends{{kBackendD3d11, {}}, {kBackendD3d9Ex, {}}, {kBackendGdi, {}}});
  ASSERT_EQ(s.created, PELAM_OK);
  int accel = 1;
  s.win->IsAccelerated(&accel);
  EXPECT_EQ(accel, 0);
  EXPECT_EQ(s.win->SetAccelerated(1), PELAM_OK);
  s.win->IsAccelerated(&accel);
  EXPECT_EQ(accel, 0);
}

// ---- inner windows ----

namespace inner {

// Starts at the origin and has the largest 32-bit signed width and height, so the pass is not
// limited by the size of the test windows.
constexpr PelamRect kPass{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};

// One whole pass in the order the manager needs: PreparePass makes and updates the pictures before
// drawing begins, and DrawPass runs between BeginDraw and EndDraw.
void Pass(CInnerWndMgr& m, IRenderContext* ctx) {
  m.PreparePass(&kPass, ctx);
  ctx->BeginDraw();
  m.DrawPass(&kPass, ctx);
  ctx->EndDraw();
}

// The arguments of CreateWnd are parent, identifier, rectangle and kind, where 0 is a plain
// window, 1 a video window and 2 a share window. Parent 0 asks for the root, of which there can be
// one at a time.
TEST(InnerWindows, CreationRules) {
  CInnerWndMgr m;
  const PelamRect r{0, 0, 100, 100};
  EXPECT_TRUE(m.CreateWnd(0, 1, &r, 0));
  EXPECT_FALSE(m.CreateWnd(0, 2, &r, 0)) << "a second root";
  EXPECT_FALSE(m.CreateWnd(9, 3, &r, 0)) << "an unknown parent";
  EXPECT_FALSE(m.CreateWnd(1, 1, &r, 1)) << "an identifier already registered";
  EXPECT_TRUE(m.CreateWnd(1, 4, &r, 1));
  EXPECT_FALSE(m.SetAsMagnification(4, 2.0f)) << "a share operation on a video window";
  EXPECT_FALSE(m.ClearVideo(1)) << "a video operation on a plain window";
  EXPECT_TRUE(m.ClearVideo(4));
  EXPECT_TRUE(m.DestroyWnd(1));
  EXPECT_FALSE(m.ClearVideo(4)) << "children go with their parent";
  EXPECT_TRUE(m.CreateWnd(0, 5, &r, 2)) << "the root can be made again";
}

TEST(InnerWindows, HiddenAndZeroWidthWindowsAreSkippedWithTheirChildren) {
  Scene s;
  CInnerWndMgr m;
  const PelamRect r{0, 0, 100, 100}, zero{0, 0, 0, 50};
  m.CreateWnd(0, 1, &r, 0);
  m.CreateWnd(1, 2, &r, 0);  // hidden
  m.CreateWnd(2, 3, &r, 0);
  m.CreateWnd(1, 4, &zero, 0);
  m.CreateWnd(4, 5, &r, 0);
  m.CreateWnd(1, 6, &r, 0);  // shown
  m.ShowWnd(2, false);
  Pass(m, s.ctx.get());
  // Windows 3 and 5 are neither hidden nor empty themselves; only their parents, 2 and 4, keep
  // them out. Skipped windows do not even get a picture made, so the count is 2 and not 6.
  EXPECT_EQ(s.log.pictures, 2) << "the root's and window 6's colours";
  EXPECT_EQ(s.log.pictureDraws, 2);
}

TEST(InnerWindows, AnchoredPicture) {
  Scene s;
  Buffers b;
  CInnerWndMgr m;
  const PelamRect r{0, 0, 100, 50};
  m.CreateWnd(0, 1, &r, 0);
  CSimpleBuffer* buf = b.Make(4 * 4 * 4);
  const RenderPicDesc d{nullptr, 1 | 2, 10, 0, 0, 9, 255};
  ASSERT_TRUE(m.AddFgPic(1, 7, &d, buf, 4, 4));
  // The test gives up its reference before the pass, so drawing relies on the one the manager
  // holds.
  buf->Release();
  Pass(m, s.ctx.get());
  std::lock_guard<std::mutex> g(s.log.mu);
  ASSERT_EQ(s.log.placements.size(), 2u);
  // Horizontally the description counts back from the window's last column, 99: 99 - 10 = 89 and
  // 99 - 0 = 99. Both ends belong to the picture, which makes it 11 wide. Vertically 0 to 9 makes
  // 10 rows in the same way.
  const PelamRect want{89, 0, 11, 10};
  EXPECT_EQ(s.log.placements.back(), want);
}

TEST(InnerWindows, VideoLayoutTable) {
  CTqnPtr<IVideoFrameAllocator> alloc;
  ASSERT_EQ(CreateVideoFrameAllocator(16, alloc.Receive()), PELAM_OK);
  struct Case {
    const char* name;
    PelamRect window;
    uint32_t w, h;
    int rotation;
    RenderAspectRatioMode mode;
    PelamRect want;
    int draws;  // the frame, plus the colour when it shows
  };
  // Scaled sizes are rounded to the nearest and offsets are halved towards zero. In 400x300, fit
  // gives 400 * 18 / 32 = 225 high at 75 / 2 = 37. Fill gives 300 * 32 / 18 = 533 wide at -133 / 2
  // = -66. The quarter turn swaps 32x18 to 18x32, so 168.75 becomes 169, at 231 / 2 = 115.
  const Case cases[] = {
      {"fit that fills hides the colour", {0, 0, 160, 90}, 32, 18, 0, kAspectFit, {0, 0, 160, 90}, 1},
      {"fit letterboxed", {0, 0, 160, 120}, 32, 18, 0, kAspectFit, {0, 15, 160, 90}, 2},
      {"16:9 in 4:3 fit", {0, 0, 400, 300}, 32, 18, 0, kAspectFit, {0, 37, 400, 225}, 2},
      {"16:9 in 4:3 fill", {0, 0, 400, 300}, 32, 18, 0, kAspectFill, {-66, 0, 533, 300}, 1},
      {"stretch", {0, 0, 400, 300}, 32, 18, 0, kAspectStretch, {0, 0, 400, 300}, 1},
      {"quarter turn fits the turned size", {0, 0, 400, 300}, 32, 18, 90, kAspectFit, {115, 0, 169, 300}, 2},
      {"moved window", {10, 20, 160, 90}, 32, 18, 0, kAspectFit, {10, 20, 160, 90}, 1},
  };
  for (const Case& c : cases) {
    Scene s;
    CInnerWndMgr m;
    m.CreateWnd(0, 1, &c.window, 1);
    m.SetAspectRatio(1, c.mode);
    CTqnPtr<IVideoFrame> f = MakeFrame(alloc.get(), VIDEO_FORMAT_I420, c.w, c.h, 0, c.rotation);
    ASSERT_TRUE(m.SetFrame(f.get(), 1, nullptr));
    PelamRect got{};
    // The layout is available as soon as the frame is set; no pass has been drawn yet.
    ASSERT_TRUE(m.GetVideoRect(&got, 1));
    EXPECT_EQ(got, c.want) << c.name << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
    Pass(m, s.ctx.get());
    EXPECT_EQ(s.log.pictureDraws, c.draws) << c.name;
  }
  CInnerWndMgr m;
  const PelamRect r{0, 0, 100, 100};
  m.CreateWnd(0, 1, &r, 1);
  // Filled with ones so the check shows that the call writes an empty rectangle. A video window
  // without a frame is not an error, and the call still succeeds.
  PelamRect none{1, 1, 1, 1};
  ASSERT_TRUE(m.GetVideoRect(&none, 1));
  EXPECT_EQ(none, (PelamRect{0, 0, 0, 0})) << "no frame";
}

TEST(InnerWindows, ShareLayoutClampsTheScrollPosition) {
  Buffers b;
  CInnerWndMgr m;
  const PelamRect r{0, 0, 100, 100};
  m.CreateWnd(0, 1, &r, 2);
  CSimpleBuffer* buf = b.Make(80 * 80 * 4);
  const int fmt[4] = {2, 1, 80, 80};
  const PelamRect area{0, 0, 80, 80};
  ASSERT_EQ(m.SetAsFrame(1, 1, buf, fmt, &area, nullptr, 0), PELAM_OK);
  buf->Release();
  m.SetAsMagnification(1, 2.0f);
  const int scroll[2] = {500, 30};
  m.SetAsScrollPos(1, scroll);
  PelamRect src, dst;
  ASSERT_TRUE(m.GetAsLayout(1, &src, &dst));
  EXPECT_EQ(src, (PelamRect{0, 0, 80, 80}));
  // The 80x80 frame at factor 2 is 160x160 in a window of 100, so at most 60 can be scrolled each
  // way. The 500 is cut to 60 and the 30 stands, and the destination moves by the negative of
  // both.
  EXPECT_EQ(dst, (PelamRect{-60, -30, 160, 160}));
  // A frame that cannot be read whole is refused and the window keeps its frame.
  CSimpleBuffer* shortBuf = b.Make(10);
  EXPECT_EQ(m.SetAsFrame(1, 2, shortBuf, fmt, &area, nullptr, 0), PELAM_E_INVALIDARG);
  shortBuf->Release();
  int stamp = 0;
  // The stamp is still that of the first frame, not the 2 of the refused one. Outputs the caller
  // does not want are passed as null.
  ASSERT_TRUE(m.GetAsFrame(1, &stamp, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(stamp, 1);
}

// A frame is pending from the owner's mark (or a refresh, which also invalidates the window)
// until the next drawing ends; a null answer pointer is refused.
TEST(RenderContextWin, FrameStateFollowsMarksAndDrawing) {
  Scene s;
  ASSERT_EQ(s.created, PELAM_OK);
  int state = 0;
  EXPECT_EQ(s.win->GetFrameState(nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(s.win->GetFrameState(&state), PELAM_OK);
  // The answer is 1 when no frame is pending and 2 when one is.
  EXPECT_EQ(state, 1);
  ASSERT_EQ(s.win->MarkFramePending(), PELAM_OK);
  s.win->GetFrameState(&state);
  EXPECT_EQ(state, 2);
  CInnerWndMgr m;
  const PelamRect r{0, 0, 64, 48};
  m.CreateWnd(0, 1, &r, 2);
  m.Draw(s.ctx.get());
  s.win->GetFrameState(&state);
  EXPECT_EQ(state, 1);
  // Clears the window's update region first, so the one found at the end can only come from
  // Refresh.
  plat::win::validate_rect(s.window.window, nullptr);
  ASSERT_EQ(s.win->Refresh(), PELAM_OK);
  s.win->GetFrameState(&state);
  EXPECT_EQ(state, 2);
  plat::win::rect update;
  EXPECT_TRUE(plat::win::get_update_rect(s.window.window, &update));
}

// A picture smaller than the share window lies at its alignment (0 and 2 centred, 1 left or top,
// 3 right or bottom), in the actual-size and the fitted modes; the scale state names the mode in
// force and the drawn factor; the window value, option and cursor rectangle are kept.
TEST(InnerWindows, ShareWindowAlignmentScaleStateAndCursorRectangle) {
  Buffers b;
  struct Case {
    const char* name;
    uint32_t option;  // small mode, large mode << 16
    int h, v;
    PelamRect want;
    int mode;
    float factor;
  };
  // The picture is 40x20 in a window of 100x100. At actual size the free space is 60 by 80:
  // centred gives 30 and 40, right gives 60, bottom 80. Fitted uses the smaller of 100 / 40 and
  // 100 / 20, which is 2.5, so it is 100x50 with 50 rows free. Stretched fills the window and also
  // reports 2.5, though its height grows fivefold.
  const Case cases[] = {
      {"actual size centred", 0, 0, 0, {30, 40, 40, 20}, 0, 1.0f},
      {"actual size left and bottom", 0, 1, 3, {0, 80, 40, 20}, 0, 1.0f},
      {"actual size right and top", 0, 3, 1, {60, 0, 40, 20}, 0, 1.0f},
      {"actual size 2 is centred", 0, 2, 2, {30, 40, 40, 20}, 0, 1.0f},
      {"fitted, top", 2, 0, 1, {0, 0, 100, 50}, 2, 2.5f},
      {"fitted, bottom", 2, 0, 3, {0, 50, 100, 50}, 2, 2.5f},
      {"stretched", 1, 3, 3, {0, 0, 100, 100}, 1, 2.5f},
  };
  for (const Case& c : cases) {
    CInnerWndMgr m;
    const PelamRect r{0, 0, 100, 100};
    m.CreateWnd(0, 1, &r, 2);
    CSimpleBuffer* buf = b.Make(40 * 20 * 4);
    const int fmt[4] = {2, 1, 40, 20};
    const PelamRect area{0, 0, 40, 20};
    ASSERT_EQ(m.SetAsFrame(1, 1, buf, fmt, &area, nullptr, 0), PELAM_OK);
    buf->Release();
    ASSERT_TRUE(m.SetAsWindowOption(1, c.option));
    ASSERT_TRUE(m.SetAsAlignment(1, c.h, c.v));
    PelamRect src, dst;
    int got[4] = {};
    ASSERT_TRUE(m.GetVideoWndInfo(1, got, nullptr, &src, &dst));
    EXPECT_EQ(got[2], 40) << c.name;
    EXPECT_EQ(dst, c.want) << c.name << ": " << dst.x << "," << dst.y << " " << dst.width << "x" << dst.height;
    int mode = -1;
    float factor = 0;
    ASSERT_TRUE(m.GetAsScaleState(1, &mode, &factor));
    EXPECT_EQ(mode, c.mode) << c.name;
    EXPECT_FLOAT_EQ(factor, c.factor) << c.name;
  }
  CInnerWndMgr m;
  const PelamRect r{0, 0, 100, 100};
  m.CreateWnd(0, 1, &r, 2);
  m.CreateWnd(1, 2, &r, 1);
  // Alignments run from 0 to 3, so 4 is refused.
  EXPECT_FALSE(m.SetAsAlignment(1, 4, 0));
  EXPECT_FALSE(m.SetAsAlignment(2, 0, 0)) << "a video window";
  uint32_t value = 0;
  ASSERT_TRUE(m.SetAsWindowValue(1, 0xABCD));
  ASSERT_TRUE(m.GetAsWindowValue(1, &value));
  EXPECT_EQ(value, 0xABCDu);
  int mode = -1;
  float factor = 9;
  ASSERT_TRUE(m.GetAsScaleState(1, &mode, &factor));
  // The scale state can be read without a picture. The call succeeds and overwrites the 9 with a
  // factor of 0.
  EXPECT_EQ(factor, 0.0f) << "no picture";
  ASSERT_TRUE(m.SetAsCursorPos(1, PelamRect{5, 6, 7, 8}));
  PelamRect cursor{};
  ASSERT_TRUE(m.GetCursorRect(1, &cursor));
  EXPECT_EQ(cursor, (PelamRect{5, 6, 7, 8}));
  EXPECT_FALSE(m.GetCursorRect(2, &cursor)) << "a video window";
}

TEST(InnerWindows, AReplacedPictureIsReleasedAtTheNextPreparePass) {
  Scene s;
  Buffers b;
  auto* win = static_cast<CRenderContextWin*>(static_cast<IRenderContextWin*>(s.win.get()));
  {
    // The manager lives in its own block, so it is gone while the render context remains and can
    // still be asked for its counts.
    CInnerWndMgr m;
    const PelamRect r{0, 0, 100, 100};
    m.CreateWnd(0, 1, &r, 0);
    CSimpleBuffer* buf = b.Make(4 * 4 * 4);
    const RenderPicDesc d{nullptr, 0, 0, 0, 3, 3, 255};
    m.AddFgPic(1, 7, &d, buf, 4, 4);
    m.PreparePass(&kPass, s.ctx.get());
    EXPECT_EQ(win->RegisteredCount(kObjPicture), 1u);
    // The same picture identifier replaces the first entry. Its render picture goes to the
    // collected list and stays registered until the next PreparePass, which releases it and makes
    // the new one, so the count is 1 both before and after.
    m.AddFgPic(1, 7, &d, buf, 4, 4);
    EXPECT_EQ(m.CollectedCount(), 1u);
    EXPECT_EQ(win->RegisteredCount(kObjPicture), 1u) << "not released in the middle of a pass";
    m.PreparePass(&kPass, s.ctx.get());
    EXPECT_EQ(m.CollectedCount(), 0u);
    EXPECT_EQ(win->RegisteredCount(kObjPicture), 1u) << "the old one released, the new one made";
    buf->Release();
  }
  EXPECT_EQ(win->RegisteredCount(kObjPicture), 0u) << "the manager's deletion releases everything";
  EXPECT_EQ(win->RegisteredCount(kObjColor), 0u);
}

}  // namespace inner

}  // namespace
}  // namespace Pelam
