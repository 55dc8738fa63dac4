#pragma once

#include <string_view>

// Command output kept as test fixtures.
namespace kestrix::test::captured {

// `df -h` on the build machine.
inline constexpr std::string_view dfHuman = R"FIXTURE(Filesystem               Size  Used Avail Use% Mounted on
devtmpfs                  12G     0   12G   0% /dev
tmpfs                     24G  8.0K   24G   1% /dev/shm
/dev/vda                 252G   68G   29G  71% /
model_tools_unavailable  4.0K     0  4.0K   0% /mnt/sandboxing/model_tools_env/v1/python
tmpfs                     12G     0   12G   0% /sys/fs/cgroup
)FIXTURE";

// `ls -la` of a source checkout on the build machine.
inline constexpr std::string_view lsLongAll = R"FIXTURE(total 68
drwxr-xr-x 11 root root 4096 Dec 16 13:42 .
drwxr-xr-x 10 root root 4096 Dec 16 13:31 ..
drwxr-xr-x  2 root root 4096 Dec 16 13:31 .ci
-rw-r--r--  1 root root   44 Dec 16 13:31 .git
-rw-r--r--  1 root root   40 Dec  1 00:00 .gitignore
-rw-r--r--  1 root root 4164 Dec  1 00:00 CMakeLists.txt
-rw-r--r--  1 root root 7298 Dec  1 00:00 README.md
drwxr-xr-x  8 root root 4096 Dec 16 13:31 bench
drwxr-xr-x  6 root root 4096 Dec 16 13:30 build-test
drwxr-xr-x  2 root root 4096 Dec 16 13:31 cmake
drwxr-xr-x  6 root root 4096 Dec 16 13:31 fuzz
drwxr-xr-x  2 root root 4096 Dec 16 13:31 scripts
drwxr-xr-x  3 root root 4096 Dec 16 13:31 share
drwxr-xr-x 17 root root 4096 Dec 16 13:31 src
drwxr-xr-x 19 root root 4096 Dec 16 13:31 tests
)FIXTURE";

// `free -m` on the build machine.
inline constexpr std::string_view freeMebibytes = R"FIXTURE(               total        used        free      shared  buff/cache   available
Mem:           24103         580        1198          12       22728       23523
Swap:              0           0           0
)FIXTURE";

// `ps aux | head -6` on the build machine (lines cut at 120 columns).
inline constexpr std::string_view psAux = R"FIXTURE(USER       PID %CPU %MEM    VSZ   RSS TTY      STAT START   TIME COMMAND
root         1  0.7  0.0  83956 20692 ?        S<Ll 13:27   0:06 /process_api --firecracker-init --addr 0.0.0.0:2024 --m
root         2  0.0  0.0      0     0 ?        S    13:27   0:00 [kthreadd]
root         3  0.0  0.0      0     0 ?        S    13:27   0:00 [pool_workqueue_release]
root         4  0.0  0.0      0     0 ?        I<   13:27   0:00 [kworker/R-rcu_gp]
root         5  0.0  0.0      0     0 ?        I<   13:27   0:00 [kworker/R-sync_wq]
)FIXTURE";

// `ss -tlnp` on the build machine.
inline constexpr std::string_view ssListening = R"FIXTURE(State  Recv-Q Send-Q Local Address:Port Peer Address:PortProcess
LISTEN 0      128          0.0.0.0:2024      0.0.0.0:*          
)FIXTURE";

// `journalctl -n 20 --no-pager` on the build machine, which keeps no journal.
inline constexpr std::string_view journalctlWithoutJournal = R"FIXTURE(No journal files were found.
-- No entries --
)FIXTURE";

// `systemctl --failed --no-pager` on the build machine, which does not boot with systemd.
inline constexpr std::string_view systemctlWithoutSystemd = R"FIXTURE(System has not been booted with systemd as init system (PID 1). Can't operate.
Failed to connect to bus: Host is down
)FIXTURE";

// `systemctl --root=/ list-unit-files --no-pager | head -8` on the build machine.
inline constexpr std::string_view systemctlUnitFiles = R"FIXTURE(UNIT FILE                              STATE    PRESET
proc-sys-fs-binfmt_misc.automount      static   -
dev-hugepages.mount                    static   -
dev-mqueue.mount                       static   -
proc-sys-fs-binfmt_misc.mount          disabled disabled
sys-fs-fuse-connections.mount          static   -
sys-kernel-config.mount                static   -
sys-kernel-debug.mount                 static   -
)FIXTURE";

// The documented shapes of tools that cannot run on the build machine.

// `systemctl --failed`: a leading black circle before each failed unit, a legend and a footer.
inline constexpr std::string_view systemctlFailedShape = R"FIXTURE(  UNIT               LOAD   ACTIVE SUB    DESCRIPTION
● nginx.service      loaded failed failed A high performance web server
● php8.2-fpm.service loaded failed failed The PHP 8.2 FastCGI Process Manager

LOAD   = Reflects whether the unit definition was properly loaded.
ACTIVE = The high-level unit activation state, i.e. generalization of SUB.
SUB    = The low-level unit activation state, values depend on unit type.
2 loaded units listed.
)FIXTURE";

// `systemctl status nginx`.
inline constexpr std::string_view systemctlStatusShape = R"FIXTURE(● nginx.service - A high performance web server and a reverse proxy server
     Loaded: loaded (/lib/systemd/system/nginx.service; enabled; preset: enabled)
     Active: active (running) since Tue 2026-12-15 09:12:03 UTC; 1 day 4h ago
       Docs: man:nginx(8)
   Main PID: 812 (nginx)
)FIXTURE";

// `journalctl -u nginx -n 5 --no-pager`, short format.
inline constexpr std::string_view journalctlShape = R"FIXTURE(Dec 16 09:12:03 web-1 systemd[1]: Starting nginx.service - A high performance web server...
Dec 16 09:12:03 web-1 nginx[811]: nginx: [emerg] bind() to 0.0.0.0:80 failed (98: Address already in use)
Dec 16 09:12:03 web-1 systemd[1]: nginx.service: Failed with result 'exit-code'.
Dec 16 09:12:04 web-1 systemd[1]: Started nginx.service - A high performance web server.
Dec 16 09:13:10 web-1 nginx[812]: 10.0.0.7 - - "GET / HTTP/1.1" 200 612
)FIXTURE";

// `kubectl get pods -A`.
inline constexpr std::string_view kubectlPodsAllNamespacesShape = R"FIXTURE(NAMESPACE     NAME                       READY   STATUS             RESTARTS      AGE
kube-system   coredns-5d78c9869d-7xk2p   1/1     Running            0             5d
default       web-6b7f9c5d4-abcde        0/1     CrashLoopBackOff   12 (2m ago)   40m
default       batch-28371-xyz            0/1     Completed          0             3h
)FIXTURE";

// `kubectl get pods` in one namespace.
inline constexpr std::string_view kubectlPodsShape = R"FIXTURE(NAME                  READY   STATUS      RESTARTS   AGE
web-6b7f9c5d4-abcde   1/1     Running     0          5d
web-6b7f9c5d4-fghij   1/1     Running     0          5d
migrate-8x2k9         0/1     Completed   0          6d
)FIXTURE";

// `podman pod ps`.
inline constexpr std::string_view podmanPodPsShape = R"FIXTURE(POD ID        NAME        STATUS      CREATED       INFRA ID      # OF CONTAINERS
3e1f7c2a9b4d  web         Running     2 hours ago   a1b2c3d4e5f6  3
9c8b7a6f5e4d  worker      Exited      3 days ago    f6e5d4c3b2a1  2
1a2b3c4d5e6f  cache       Running     5 hours ago   0f1e2d3c4b5a  2
)FIXTURE";

// `docker ps -a`.
inline constexpr std::string_view dockerPsShape = R"FIXTURE(CONTAINER ID   IMAGE          COMMAND                  CREATED        STATUS                      PORTS                  NAMES
4f2a1c9e8b7d   nginx:1.25     "/docker-entrypoint.…"   3 hours ago    Up 3 hours                  0.0.0.0:80->80/tcp     web
8e7d6c5b4a3f   redis:7        "docker-entrypoint.s…"   2 days ago     Up 5 minutes (unhealthy)    6379/tcp               cache
1b2c3d4e5f6a   alpine:3.19    "sh -c 'exit 1'"         4 days ago     Exited (1) 4 days ago                              job
)FIXTURE";

}  // namespace kestrix::test::captured
