// The file browser's requests over HTTP and "file_down" over TCP, all held
// inside the data folder.
#include <sys/stat.h>

#include "protocol_support.h"

namespace vuvudovi::testing {
namespace {

namespace fs = std::filesystem;

// Tests of the file methods run against the shared server of ProtocolTest, with data_ as the
// browsed data folder and outside_ as a folder beyond it.
class FilesTest : public ProtocolTest {
protected:
    // Sends one file_down envelope over the TCP port and returns every byte that comes back.
    // server_file_name defaults to the last part of the path, and the dn_ fields are fixed
    // client-side values.
    static std::string file_down(const std::string& token, const std::string& path,
                                 const std::string& name = {}) {
        Json envelope;
        envelope["send_method"] = "file_down";
        envelope["send_dict"] =
            Json{{"server_full_file", path},
                 {"server_file_name", name.empty() ? fs::path(path).filename().string() : name},
                 {"dn_path", "/tmp/client"},
                 {"dn_file", "/tmp/client/file"}};
        envelope["session_token"] = token;
        return tcp_exchange(server().host(), server().tcp_port(), envelope.dump());
    }
};

// home_dir answers the data folder for the configured SSH account name and for the caller's own
// ID, and an error for another account.
TEST_F(FilesTest, HomeDirAnswersForTheSshAccountAndTheOwnId) {
    const User tom = member("tom");
    EXPECT_EQ(call_as(tom, "home_dir", Json{{"user_name", "vuvudovi-sftp"}}), Json(data_));
    EXPECT_EQ(call_as(tom, "home_dir", Json{{"user_name", "tom"}}), Json(data_));
    EXPECT_TRUE(call_as(tom, "home_dir", Json{{"user_name", "admin"}}).contains("error"));
}

// Hidden entries, the FIFO and the link leading outside are left out. A link to a folder inside is
// listed as a folder. Folders come before files, each group ordered without regard to case. The
// reply's key order is compared, so the object must keep insertion order.
TEST_F(FilesTest, PathListGivesFoldersFirstThenFilesEachByName) {
    const User uma = member("uma");
    const std::string dir = data_ + "/listing";
    for (const char* folder : {"/b_folder", "/A_folder", "/.git"}) fs::create_directories(dir + folder);
    write_file(dir + "/zeta.txt", "12345");
    write_file(dir + "/Alpha.fq", "");
    write_file(dir + "/.secret", "x");
    fs::create_directory_symlink(data_ + "/ref", dir + "/ref_link");
    fs::create_symlink(outside_ + "/secret.txt", dir + "/out_link");
    ::mkfifo((dir + "/pipe").c_str(), 0600);

    const Json reply = call_as(uma, "path_list", Json{{"pass_path", dir}});
    std::vector<std::string> names;
    for (const auto& item : reply.items()) names.push_back(item.key());
    EXPECT_EQ(names, (std::vector<std::string>{"A_folder", "b_folder", "ref_link", "Alpha.fq", "zeta.txt"}));
    EXPECT_EQ(reply["zeta.txt"]["size"], 5);
    EXPECT_EQ(reply["zeta.txt"]["type"], "file");
    EXPECT_EQ(reply["A_folder"]["type"], "folder");
    // Folders report size 0.
    EXPECT_EQ(reply["A_folder"]["size"], 0);
    EXPECT_EQ(reply["ref_link"]["type"], "folder");
    const std::string date = reply["zeta.txt"]["last_modified"];
    // The modification time uses a fixed 19-character layout, with a dash at index 4 and a blank
    // at index 10.
    EXPECT_EQ(date.size(), 19u);
    EXPECT_EQ(date[4], '-');
    EXPECT_EQ(date[10], ' ');

    // An empty folder gives an empty object, while a file or a missing path gives an error.
    EXPECT_EQ(call_as(uma, "path_list", Json{{"pass_path", dir + "/A_folder"}}), Json::object());
    EXPECT_TRUE(call_as(uma, "path_list", Json{{"pass_path", dir + "/zeta.txt"}}).contains("error"));
    EXPECT_TRUE(call_as(uma, "path_list", Json{{"pass_path", dir + "/none"}}).contains("error"));
}

TEST_F(FilesTest, CreateFolderMakesOnePlainFolderInside) {
    const User vic = member("vic");
    const std::string dir = data_ + "/projects/vic-new";
    // Only one new level is made under an existing parent. Existing targets, missing parents,
    // hidden names at any level and empty paths are refused.
    EXPECT_EQ(call_as(vic, "create_folder", Json{{"folder_name", dir}}), Json(true));
    EXPECT_TRUE(fs::is_directory(dir));
    struct Case {
        const char* name;
        std::string path;
    };
    const Case refused[] = {
        {"exists already", dir},
        {"parent missing", data_ + "/projects/none/child"},
        {"hidden name", data_ + "/projects/.hide"},
        {"inside a hidden folder", data_ + "/.hidden/x"},
        {"empty", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Json reply = call_as(vic, "create_folder", Json{{"folder_name", c.path}});
        EXPECT_TRUE(reply.contains("error")) << reply.dump();
    }
    // The refused hidden name must leave nothing behind.
    EXPECT_FALSE(fs::exists(data_ + "/projects/.hide"));
}

TEST_F(FilesTest, FileDownStreamsTheRawBytesOfAFileInside) {
    const User wes = member("wes");
    std::string big;
    // Byte i is i*7 mod 256, and since 7 and 256 share no factor, every byte value appears, zero
    // included. The transfer must therefore be byte-exact.
    for (int i = 0; i < 300000; ++i) big += static_cast<char>(i * 7 % 256);
    write_file(data_ + "/reads/big.bin", big);
    EXPECT_EQ(file_down(wes.token, data_ + "/reads/big.bin"), big);
    EXPECT_EQ(file_down(wes.token, data_ + "/ref/genome.fa"), ">chr1\nACGTACGT\n");
    // A path containing ".." is refused even though it would resolve to a file inside.
    EXPECT_EQ(file_down(wes.token, data_ + "/escape/../ref/genome.fa"), "") << "\"..\" is refused as written";
}

TEST_F(FilesTest, FileDownRefusalsSendNoByteAtAll) {
    const User xia = member("xia");
    struct Case {
        const char* name;
        std::string token;
        std::string path;
        std::string file_name;
    };
    // Each refusal must end the connection with no bytes at all, not even an error text. This
    // holds for bad tokens, paths outside or reached through links, hidden and non-file targets,
    // the server's own database and configuration, a file name that differs from the path, and
    // relative paths.
    const Case cases[] = {
        {"no token", "", data_ + "/ref/genome.fa", ""},
        {"unknown token", std::string(64, 'f'), data_ + "/ref/genome.fa", ""},
        {"outside", xia.token, outside_ + "/secret.txt", ""},
        {"dot-dot", xia.token, data_ + "/../outside/secret.txt", ""},
        {"link out", xia.token, data_ + "/escape/secret.txt", ""},
        {"hidden", xia.token, data_ + "/.hidden/secret.txt", ""},
        {"a folder", xia.token, data_ + "/ref", ""},
        {"missing", xia.token, data_ + "/ref/none", ""},
        {"database", xia.token, server().db_path(), ""},
        {"config", xia.token, server().config_path(), ""},
        {"name of another file", xia.token, data_ + "/ref/genome.fa", "genes.gff"},
        {"relative", xia.token, "ref/genome.fa", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_down(c.token, c.path, c.file_name), "");
    }
}

}  // namespace
}  // namespace vuvudovi::testing
