/* The LiveKit client library ships as a Node add-on, so its shared object references the Node-API
 * functions below. The C interface we use never calls them, but the dynamic loader must resolve
 * them. Each stub answers napi_generic_failure. */

#include "napi_stub.h"

#define NAPI_GENERIC_FAILURE 9

#define NAPI_STUB(name)          \
  int name(void);                \
  int name(void) {               \
    return NAPI_GENERIC_FAILURE; \
  }

NAPI_STUB(napi_add_env_cleanup_hook)
NAPI_STUB(napi_call_function)
NAPI_STUB(napi_call_threadsafe_function)
NAPI_STUB(napi_coerce_to_string)
NAPI_STUB(napi_create_arraybuffer)
NAPI_STUB(napi_create_bigint_words)
NAPI_STUB(napi_create_error)
NAPI_STUB(napi_create_external_arraybuffer)
NAPI_STUB(napi_create_function)
NAPI_STUB(napi_create_object)
NAPI_STUB(napi_create_promise)
NAPI_STUB(napi_create_reference)
NAPI_STUB(napi_create_string_utf8)
NAPI_STUB(napi_create_threadsafe_function)
NAPI_STUB(napi_create_typedarray)
NAPI_STUB(napi_define_class)
NAPI_STUB(napi_delete_reference)
NAPI_STUB(napi_fatal_exception)
NAPI_STUB(napi_get_and_clear_last_exception)
NAPI_STUB(napi_get_cb_info)
NAPI_STUB(napi_get_global)
NAPI_STUB(napi_get_named_property)
NAPI_STUB(napi_get_prototype)
NAPI_STUB(napi_get_reference_value)
NAPI_STUB(napi_get_typedarray_info)
NAPI_STUB(napi_get_undefined)
NAPI_STUB(napi_get_value_bigint_words)
NAPI_STUB(napi_get_value_bool)
NAPI_STUB(napi_get_value_string_utf8)
NAPI_STUB(napi_get_value_uint32)
NAPI_STUB(napi_is_error)
NAPI_STUB(napi_is_exception_pending)
NAPI_STUB(napi_reference_unref)
NAPI_STUB(napi_reject_deferred)
NAPI_STUB(napi_release_threadsafe_function)
NAPI_STUB(napi_remove_env_cleanup_hook)
NAPI_STUB(napi_resolve_deferred)
NAPI_STUB(napi_set_named_property)
NAPI_STUB(napi_strict_equals)
NAPI_STUB(napi_throw)
NAPI_STUB(napi_throw_error)
NAPI_STUB(napi_typeof)
NAPI_STUB(napi_unref_threadsafe_function)
NAPI_STUB(napi_unwrap)
NAPI_STUB(napi_wrap)

/* Called by the loader so that the linker keeps this library as a dependency. */
int tessarin_napi_stub_linked(void) {
  return 1;
}
