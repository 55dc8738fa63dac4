#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitoring/DashboardServiceCatalogue.hpp"

namespace kestrix::dashboardServiceCatalogueTest {
namespace {

Host host(const std::string& name, std::optional<std::string> tag = std::nullopt, Host::Kind kind = Host::Kind::ssh,
          const std::string& address = "10.0.0.5") {
    Host value;
    value.id = UUID::random();
    value.name = name;
    value.address = address;
    value.tag = std::move(tag);
    value.kind = kind;
    return value;
}

std::vector<std::string> ids(const std::vector<DashboardServiceDefinition>& services) {
    std::vector<std::string> result;
    for (const auto& service : services) result.push_back(service.id);
    return result;
}

TEST(DashboardServiceCatalogue, RolesServicesAndApplicationRules) {
    struct Row {
        const char* name;
        Host host;
        std::string role;
        std::vector<std::string> serviceIDs;
        std::string appLabel;
        std::string appPattern;
    };
    const std::vector<Row> rows{
        {"rdp only wins over db", host("db-win", std::nullopt, Host::Kind::rdp), "rdp", {"rdp", "agent"}, "custom app",
         "(app|application|backend|api|web|worker)$"},
        {"ssh db", host("db-win"), "db", {"postgres", "redis", "container", "backup", "app"}, "custom app",
         "(app|application|backend|api|web|worker)$"},
        {"node is k8s", host("node-01"), "k8s", {"container", "kubelet", "redis", "app"}, "custom app", "node|pm2|npm|yarn"},
        {"api before python", host("python-api"), "web", {"nginx", "php-fpm", "redis", "app"}, "api app", "node|pm2|npm|yarn"},
        {"wordpress generic", host("wp-shop"), "generic", {"nginx", "container", "postgres", "redis", "app"},
         "wordpress app", "php-fpm|apache2|httpd"},
        {"substring of the address", host("box", std::nullopt, Host::Kind::ssh, "mongodb.internal"), "db",
         {"postgres", "redis", "container", "backup", "app"}, "custom app",
         "(app|application|backend|api|web|worker)$"},
        {"tag counts", host("box", "Spring"), "generic", {"nginx", "container", "postgres", "redis", "app"}, "java app", "java"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dashboardHostRole(row.host), row.role);
        EXPECT_EQ(ids(dashboardServiceDefinitions(row.host)), row.serviceIDs);
        EXPECT_EQ(dashboardAppServiceLabel(row.host), row.appLabel);
        EXPECT_EQ(dashboardAppProcessPattern(row.host), row.appPattern);
    }
}

TEST(DashboardServiceCatalogue, ContainerUnitsDifferByRoleAndWordpressAddsWebServers) {
    const auto db = dashboardServiceDefinitions(host("db-1"));
    EXPECT_EQ(db[2].unitCandidates, (std::vector<std::string>{"docker", "podman"}));
    const auto generic = dashboardServiceDefinitions(host("box"));
    EXPECT_EQ(generic[1].unitCandidates, (std::vector<std::string>{"docker", "podman", "containerd"}));

    const auto units = dashboardAppUnitCandidates(host("wp-shop"));
    EXPECT_EQ(units.size(), 8u);
    EXPECT_NE(std::find(units.begin(), units.end(), "apache2"), units.end());
    EXPECT_NE(std::find(units.begin(), units.end(), "httpd"), units.end());
    EXPECT_EQ(dashboardAppUnitCandidates(host("box")).size(), 6u);
}

TEST(DashboardServiceCatalogue, EnvironmentTag) {
    struct Row {
        Host host;
        const char* tag;
    };
    const std::vector<Row> rows{
        {host("Prod-API", " temp "), "PROD"},
        {host("devbox", ""), "DEV"},
        {host("staging-web"), "STAGE"},
        {host("uat-1"), "UAT"},
        {host("web-01"), "SSH"},
        {host("desk", std::nullopt, Host::Kind::rdp), "RDP"},
        {host("web-01", "qa"), "QA"},
        {host("prod-db", "staging"), "STAGING"},
        // The name alone decides, not the address.
        {host("box", std::nullopt, Host::Kind::ssh, "prod.example"), "SSH"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host.name);
        EXPECT_EQ(hostEnvironmentTag(row.host), row.tag);
    }
}

}  // namespace
}  // namespace kestrix::dashboardServiceCatalogueTest
