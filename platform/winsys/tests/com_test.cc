// COM value types without a runtime: the thread's error information, BSTR, VARIANT, SAFEARRAY.
#include <gtest/gtest.h>

#include <thread>

#include "platform/winsys/winsys.h"

namespace {

using namespace plat::winsys;

TEST(WinsysCom, ErrorInfoIsPerThreadAndTakenOnce) {
  std::shared_ptr<const error_info> got;
  EXPECT_EQ(get_error_info(0, &got), S_FALSE);
  auto info = std::make_shared<error_info>();
  info->description = L"The rule could not be added.";
  info->source = L"HNetCfg.FwPolicy2";
  ASSERT_EQ(set_error_info(0, info), S_OK);
  // The other thread is joined while this thread's information is still waiting, so its S_FALSE
  // proves a separate slot and not one already emptied.
  std::thread([] {
    std::shared_ptr<const error_info> other;
    EXPECT_EQ(get_error_info(0, &other), S_FALSE);
  }).join();
  ASSERT_EQ(get_error_info(0, &got), S_OK);
  EXPECT_EQ(got->description, L"The rule could not be added.");
  EXPECT_EQ(get_error_info(0, &got), S_FALSE);  // handed over
  // A fetch that finds nothing also resets the out pointer, so the object from the earlier fetch
  // does not linger in it.
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(set_error_info(1, info), E_INVALIDARG);
  ASSERT_EQ(set_error_info(0, info), S_OK);
  ASSERT_EQ(set_error_info(0, nullptr), S_OK);  // cleared
  EXPECT_EQ(get_error_info(0, &got), S_FALSE);
}

TEST(WinsysCom, Bstr) {
  bstr s = sys_alloc_string(L"Larkel");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(sys_string_len(s), 6u);
  // The byte length depends on the width of wchar_t: 24 where it has four bytes, 12 where it has
  // two.
  EXPECT_EQ(sys_string_byte_len(s), 6u * sizeof(wchar_t));
  EXPECT_EQ(std::wstring(s), L"Larkel");
  // A null source with a length still allocates: z[0] is a zeroed character, and z[3] is the
  // terminator behind the three counted ones.
  bstr z = sys_alloc_string_len(nullptr, 3);
  EXPECT_EQ(sys_string_len(z), 3u);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(z[3], 0);
  // The length is a stored count, not a search for the terminator, which would stop after one
  // character here.
  bstr embedded = sys_alloc_string_len(L"a\0b", 3);
  EXPECT_EQ(sys_string_len(embedded), 3u);
  EXPECT_EQ(sys_string_len(nullptr), 0u);
  EXPECT_EQ(sys_alloc_string(nullptr), nullptr);
  sys_free_string(s);
  sys_free_string(z);
  sys_free_string(embedded);
  sys_free_string(nullptr);
}

TEST(WinsysCom, VariantsOwnTheirValues) {
  variant a;
  variant_init(&a);
  a.vt = VT_BSTR;
  a.bstrVal = sys_alloc_string(L"profile");
  variant b;
  ASSERT_EQ(variant_copy(&b, &a), S_OK);
  ASSERT_EQ(b.vt, VT_BSTR);
  EXPECT_NE(b.bstrVal, a.bstrVal);  // a copy of its own
  EXPECT_EQ(std::wstring(b.bstrVal), L"profile");
  ASSERT_EQ(variant_clear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(std::wstring(b.bstrVal), L"profile");
  // Copying over a variant frees what it held.
  variant n;
  n.vt = VT_I4;
  n.lVal = -7;
  ASSERT_EQ(variant_copy(&b, &n), S_OK);
  EXPECT_EQ(b.vt, VT_I4);
  EXPECT_EQ(b.lVal, -7);
  variant bad;
  bad.vt = 0x0FFF;
  EXPECT_EQ(variant_copy(&b, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(variant_clear(&bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(variant_clear(nullptr), E_INVALIDARG);
}

TEST(WinsysCom, SafeArrays) {
  // A vector of texts, as a WMI string array arrives.
  safearray* v = safe_array_create_vector(VT_BSTR, 1, 3);
  ASSERT_NE(v, nullptr);
  int32_t lo = 0, hi = 0;
  ASSERT_EQ(safe_array_get_lbound(v, 1, &lo), S_OK);
  ASSERT_EQ(safe_array_get_ubound(v, 1, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  // Dimensions count from 1, and a vector has just one, so asking for the second fails.
  EXPECT_EQ(safe_array_get_lbound(v, 2, &lo), DISP_E_BADINDEX);
  bstr text = sys_alloc_string(L"Domain");
  int32_t i = 2;
  // A BSTR element is passed as the pointer itself, while a number is passed by its address, as in
  // the VT_I4 array below.
  ASSERT_EQ(safe_array_put_element(v, &i, text), S_OK);
  sys_free_string(text);  // the array holds its own copy
  bstr out = nullptr;
  // The fetched text is a copy that belongs to the caller, hence the free after each successful
  // read.
  ASSERT_EQ(safe_array_get_element(v, &i, &out), S_OK);
  EXPECT_EQ(std::wstring(out), L"Domain");
  sys_free_string(out);
  i = 1;
  ASSERT_EQ(safe_array_get_element(v, &i, &out), S_OK);
  // An element that was never filled reads as a null BSTR, and that is a success.
  EXPECT_EQ(out, nullptr);
  // With bounds 1 to 3, the indices 4 and 0 are the nearest ones outside.
  i = 4;
  EXPECT_EQ(safe_array_put_element(v, &i, out), DISP_E_BADINDEX);
  i = 0;
  EXPECT_EQ(safe_array_get_element(v, &i, &out), DISP_E_BADINDEX);
  // In a variant it is copied deeply and freed with it.
  variant holder;
  holder.vt = VT_ARRAY | VT_BSTR;
  // From here the holder owns v, so the array ends through variant_clear and gets no destroy call
  // of its own.
  holder.parray = v;
  variant copy;
  ASSERT_EQ(variant_copy(&copy, &holder), S_OK);
  ASSERT_NE(copy.parray, v);
  i = 2;
  ASSERT_EQ(safe_array_get_element(copy.parray, &i, &out), S_OK);
  EXPECT_EQ(std::wstring(out), L"Domain");
  sys_free_string(out);
  // A locked array is not destroyed.
  void* data = nullptr;
  ASSERT_EQ(safe_array_access_data(v, &data), S_OK);
  // The refused clear must leave the array with the holder, because the same clear is expected to
  // succeed once the lock is gone.
  EXPECT_EQ(variant_clear(&holder), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(safe_array_unaccess_data(v), S_OK);
  EXPECT_EQ(safe_array_unaccess_data(v), E_UNEXPECTED);
  EXPECT_EQ(variant_clear(&holder), S_OK);
  EXPECT_EQ(variant_clear(&copy), S_OK);

  // Two dimensions of numbers: the first index varies fastest.
  const safearray_bound bounds[2] = {{2, 0}, {3, 10}};
  // Each bound is a count and a lower bound: the first index runs 0 to 1, the second 10 to 12.
  safearray* m = safe_array_create(VT_I4, 2, bounds);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(safe_array_get_dim(m), 2u);
  const int32_t at[2] = {1, 11};
  const int32_t value = 42;
  ASSERT_EQ(safe_array_put_element(m, at, &value), S_OK);
  ASSERT_EQ(safe_array_access_data(m, &data), S_OK);
  // Indices {1, 11} less their lower bounds give {1, 1}; the first dimension holds two elements,
  // so the offset is 1 + 1 * 2 = 3.
  EXPECT_EQ(static_cast<int32_t*>(data)[1 + 1 * 2], 42);
  ASSERT_EQ(safe_array_unaccess_data(m), S_OK);
  EXPECT_EQ(safe_array_destroy(m), S_OK);
  EXPECT_EQ(safe_array_create(0x0FFF, 1, bounds), nullptr);
  EXPECT_EQ(safe_array_create(VT_I4, 0, bounds), nullptr);
}

}  // namespace
