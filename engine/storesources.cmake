# The store of configurations with what it needs of the engine, for the programs that compile it in directly
# without the rest of the engine: the store's tests, the fault trials and their writers, the fuzzers and a benchmark.
set(ORU_STORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/enginelog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/portprobe_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/portruns.cpp
    ${CMAKE_CURRENT_LIST_DIR}/proxyconfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/proxystore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/proxystorefile.cpp)
