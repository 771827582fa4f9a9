# platform/sys: processor facts, the registered browser in a private XDG fixture, process start.
tarnex_add_test(platform_sys_test
  SOURCES sys_processor_test.cpp sys_browser_test.cpp
  LIBS platform_sys)
