/*
 * Unit tests for parse_client_config and port_field_value covering key matching, trimming,
 * repeated keys, required-key tracking, the fallback probe port and the clamp applied to the port
 * field.
 */
#include <gtest/gtest.h>

#include "app/client_config.h"

using vuvudovi::parse_client_config;
using vuvudovi::port_field_value;

// The second PORT line replaces 7000 with 7001, while the lower-case "ip" line leaves the earlier
// IP alone. The blank line and the line without '=' add nothing, and the CRLF ending on
// FTP_ADDRESS is trimmed from the value.
TEST(ClientConfig, ReadsKeysTrimmedAndLaterLinesWin) {
    const auto cfg = parse_client_config(
        " IP =  10.1.2.3 \n"
        "PORT=7000\n"
        "\n"
        "# a comment without an equals sign\n"
        "FTP_ADDRESS = host.example\r\n"
        "FTP_PORT=2222\n"
        "FTP_USERNAME=alice\n"
        "FTP_USERPASS=abc=def\n"
        "PORT=7001\n"
        "ip=ignored\n"
        "JB_PATH=/tmp/jb\n");
    EXPECT_TRUE(cfg.has_ip);
    EXPECT_EQ(cfg.ip, "10.1.2.3");
    EXPECT_EQ(cfg.port, 7001);
    EXPECT_EQ(cfg.ftp.value("ftp_address"), "host.example");
    EXPECT_EQ(cfg.ftp.value("ftp_port"), "2222");
    EXPECT_EQ(cfg.ftp.value("your_username"), "alice");
    // A second '=' cuts the value.
    EXPECT_EQ(cfg.ftp.value("phrd_njvfhlhl"), "abc");
    EXPECT_EQ(cfg.ftp.value("jb_path"), "/tmp/jb");
    EXPECT_TRUE(cfg.has_all_required());
    // With no SSH_PROBE_PORT line the probe port stays at 22.
    EXPECT_EQ(cfg.ssh_probe_port, 22);
}

TEST(ClientConfig, MissingSshKeysAndOddPorts) {
    // "seven" does not parse, so port stays 0. FTP_PORT is the only required key in this input, so
    // has_all_required is false.
    const auto cfg = parse_client_config("IP=1.2.3.4\nPORT=seven\nSSH_PROBE_PORT=2200\nFTP_PORT=22\n");
    EXPECT_FALSE(cfg.has_all_required());
    EXPECT_EQ(cfg.required_seen, QStringList{"FTP_PORT"});
    EXPECT_FALSE(cfg.ftp.contains("ftp_address"));
    EXPECT_EQ(cfg.port, 0);
    EXPECT_EQ(cfg.ssh_probe_port, 2200);
    EXPECT_FALSE(parse_client_config("PORT=5\n").has_ip);
    // 70000 is rejected, so the probe port keeps its default of 22.
    EXPECT_EQ(parse_client_config("SSH_PROBE_PORT=70000\n").ssh_probe_port, 22);
}

TEST(ClientConfig, PortFieldShowsOneToNineThousandNineHundredNinetyNine) {
    // Each pair is an input port and the value the field shows: anything below 1 shows 1, and
    // anything above 9999 shows 9999.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {7000, 7000}, {9999, 9999}, {10000, 9999}, {-4, 1}};
    for (const auto& [port, shown] : cases) EXPECT_EQ(port_field_value(port), shown) << port;
}
