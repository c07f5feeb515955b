# Sources compiled on their own in a unity build: each defines a helper in an unnamed namespace
# under the same name as another source of its target, which a shared unit would see twice, or
# (message_records_test.cpp) names `testing::` where another test's namespace would be found.
set(TESSARIN_UNITY_SEPARATE
  src/crypto/primitives.cpp
  src/http/html_references.cpp
  src/url/url_host.cpp
  tests/unit/app/dispatcher_test.cpp
  tests/unit/calls/key_commands_test.cpp
  tests/unit/http/byte_fetch_test.cpp
  tests/unit/http/link_preview_test.cpp
  tests/unit/store/message_records_test.cpp
)

# Marks the sources above in every folder of the build (a source's properties belong to the
# folder whose target lists it).
function(tessarin_unity_exclusions)
  set(folders ${PROJECT_SOURCE_DIR})
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending folder)
    get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${children})
    list(APPEND pending ${children})
  endwhile()
  list(TRANSFORM TESSARIN_UNITY_SEPARATE PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE files)
  set_source_files_properties(${files} DIRECTORY ${folders} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
