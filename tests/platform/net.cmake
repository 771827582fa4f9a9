# platform/net: the error table needs no network; the socket tests open loopback sockets.
tarnex_add_test(platform_net_error_test
  SOURCES net_wsaerror_test.cpp
  LIBS platform_net)
tarnex_add_test(platform_net_socket_test NETWORK
  SOURCES net_socket_test.cpp net_asyncsocket_test.cpp net_hostlookup_test.cpp net_blockingconnect_test.cpp
  LIBS platform_net)
# The network cards: the program makes a network of its own with veth cards (it needs root and the
# run's private namespace).
tarnex_add_test(platform_net_cards_test NETWORK
  SOURCES net_netcards_test.cpp
  LIBS platform_net)
