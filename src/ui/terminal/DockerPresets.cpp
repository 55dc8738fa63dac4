/*
 * Hands out one shared, constant table of ready-made Docker commands, which the menu turns into
 * items.
 */
#include "ui/terminal/DockerPresets.hpp"

namespace kestrix {

const std::vector<DockerCommandPreset>& dockerCommandPresets() {
    // Built on the first call and kept afterwards, so the returned reference stays valid. Each id
    // becomes part of a menu item's object name and should stay unique. The stats command needs
    // --no-stream, or it would keep refreshing instead of returning to the prompt.
    static const std::vector<DockerCommandPreset> presets{
        {"containers-running", "Containers compact",
         R"(docker ps --format 'table {{.Names}}\t{{.Image}}\t{{.Status}}\t{{.Ports}}')"},
        {"containers-all", "Containers all compact",
         R"(docker ps -a --format 'table {{.Names}}\t{{.Image}}\t{{.Status}}\t{{.Ports}}')"},
        {"compose", "Compose services",
         R"(docker compose ps --format 'table {{.Name}}\t{{.Service}}\t{{.Status}}\t{{.Ports}}')"},
        {"images", "Images compact",
         R"(docker images --format 'table {{.Repository}}\t{{.Tag}}\t{{.Size}}\t{{.CreatedSince}}')"},
        {"stats", "Stats snapshot",
         R"(docker stats --no-stream --format 'table {{.Name}}\t{{.CPUPerc}}\t{{.MemUsage}}\t{{.NetIO}}')"},
        {"disk", "Disk usage", "docker system df"},
    };
    return presets;
}

}  // namespace kestrix
