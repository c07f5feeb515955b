// The stub library that stands in for Node-API (see napi_stub.c).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Always 1. Calling it keeps the stub library among the program's dependencies.
int tessarin_napi_stub_linked(void);

#ifdef __cplusplus
}
#endif
