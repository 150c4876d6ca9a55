/* UDP ports for hosting and joining: whether a port binds, the first free port of a range, the
 * guest's bind address, and the port of an "address:port" text. Launcher thread only. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a UDP socket binds 0.0.0.0:port; 0 outside 1..65535, without a socket, or taken. */
int launcher_udp_port_available(int port);
/* The first port from start (7777 outside 1..65535) that binds, over span ports (32 when span <= 0),
 * never past 65535; -1 when none does. */
int launcher_udp_find_free_port(int start, int span);
/* "0.0.0.0:<port>" of the first of 7778..7809 that binds into out: 0, else -1 (also for a null out,
 * a size below 16 or a text that does not fit). */
int launcher_udp_prepare_guest_bind(char *out, size_t size);
/* The number after the last ':' when it is 1..65535, else 7777. */
int launcher_endpoint_port(const char *endpoint);
/* endpoint rewritten as host:port (an empty host is 0.0.0.0): 0 when it fits, -1 when cut or when
 * the text is null, size is below 4 or port is outside 1..65535. */
int launcher_endpoint_set_port(char *endpoint, size_t size, int port);

#ifdef __cplusplus
}
#endif
