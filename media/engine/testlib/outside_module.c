/* Stand-ins of the outside modules the engine loads beside the program: the codec module and
   the vision engine. Built as libkjw.so (complete) and libfwbagent.so, which lacks FWBStop, so
   tests can show that a partial load is undone. The vision engine's full test double, with its
   modules, is fwb_double.cc. */
#include <stdint.h>

#ifdef OUTSIDE_KJW
static int32_t g_features = 0;
void* kjwCreateDecoderInterface(void) { return 0; }
void kjwDestroyDecoderInterface(void* p) { (void)p; }
int32_t kjwDecoderSpecialFeature(int32_t feature, void* value, int32_t extra) {
  (void)value;
  (void)extra;
  if (feature == 1) ++g_features;
  return 0;
}
void* kjwCreateEncoderInterface(void) { return 0; }
void kjwDestroyEncoderInterface(void* p) { (void)p; }
int32_t kjwEncoderSpecialFeature(int32_t feature, void* value, int32_t extra) {
  return kjwDecoderSpecialFeature(feature, value, extra);
}
/* How many trace registrations this copy of the module has seen. */
int32_t kjwTestFeatureCount(void) { return g_features; }
#endif

#ifdef OUTSIDE_FWB
int32_t FWBStartup(int32_t flags, void* reserved) {
  (void)flags;
  (void)reserved;
  return 0;
}
int32_t FWBSetParam(int32_t id, void* value, int32_t size) {
  (void)id;
  (void)value;
  (void)size;
  return 0;
}
int32_t FWBGetParam(int32_t id, void* value, int32_t size) {
  (void)id;
  (void)value;
  (void)size;
  return 0;
}
int32_t FWBLoadModule(int32_t number, void** module) {
  (void)number;
  if (module) *module = 0;
  return 1;
}
int32_t FWBUnloadModule(void* module) {
  (void)module;
  return 0;
}
/* No FWBStop. */
#endif
