# platform/base: the shared values, no network and no Qt.
tarnex_add_test(platform_base_test
  SOURCES base_ipv4_test.cpp base_hexdigit_test.cpp
  LIBS platform_base)
