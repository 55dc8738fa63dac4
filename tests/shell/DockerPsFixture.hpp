#pragma once

#include <string>

namespace kestrix::test {

// `docker ps` output as a remote shell prints it: a header, then one row per container, columns padded with
// spaces (the command and created cells hold single spaces of their own).
inline const std::string dockerPsFixture =
    "CONTAINER ID   IMAGE            COMMAND                  CREATED       STATUS                         PORTS                  NAMES\n"
    "4f9c2a1b7d3e   nginx:latest     \"nginx -g 'daemon of…\"   2 hours ago   Up 2 hours                     0.0.0.0:8080->80/tcp   web-1\n"
    "9b1e77c0aa42   postgres:16      \"docker-entrypoint.s…\"   3 hours ago   Up 3 hours (unhealthy)         5432/tcp               db-1\n"
    "c3d4e5f60718   redis:7-alpine   \"redis-server\"           5 days ago    Restarting (1) 5 seconds ago                          cache-1\n"
    "0a1b2c3d4e5f   busybox          \"sh\"                     6 days ago    Exited (0) 6 days ago                                 tool_run\n";

}  // namespace kestrix::test
