// vuvudovi-server --config FILE
#include <cstring>
#include <iostream>

#include "config.h"
#include "server_app.h"

int main(int argc, char** argv) {
    const char* config_path = nullptr;
    // Arguments are read in order. A "--config" with no value after it falls through to "unknown
    // argument", and a later "--config" replaces an earlier one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            config_path = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << "usage: vuvudovi-server --config FILE\n";
            return 0;
        } else {
            std::cerr << "unknown argument: " << argv[i] << "\nusage: vuvudovi-server --config FILE\n";
            return 2;
        }
    }
    if (!config_path) {
        std::cerr << "usage: vuvudovi-server --config FILE\n";
        return 2;
    }
    std::string error;
    // A config that fails to load prints its error and exits with 2. Otherwise run_server's return
    // value becomes the exit status.
    const auto config = vuvudovi::server::load_config(config_path, &error);
    if (!config) {
        std::cerr << error << '\n';
        return 2;
    }
    return vuvudovi::server::run_server(*config);
}
