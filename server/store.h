#pragma once
// The server's records behind one interface, so that another database engine
// can be added beside the embedded SQLite store. Failures of the engine are
// thrown as StoreError; the request dispatcher turns them into error replies.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vuvudovi::server {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A row of T_MEMBER; `user_pw` holds the password hash, never the password.
struct MemberRecord {
    std::int64_t user_no = 0;
    std::string user_id;
    std::string user_pw;
    std::string user_name_l;
    std::string user_name_f;
    std::string user_email;
    std::string user_tel;
    std::string user_organization;
    std::string user_level;
    std::string user_create_date;
};

class Store {
public:
    virtual ~Store() = default;

    virtual std::optional<MemberRecord> member_by_id(const std::string& user_id) = 0;
    virtual std::optional<MemberRecord> member_by_no(std::int64_t user_no) = 0;
    // Stores a new member and returns its user_no; nothing when the ID is taken.
    virtual std::optional<std::int64_t> insert_member(const MemberRecord& member) = 0;

    // Notices of the member that have not been confirmed yet.
    virtual std::int64_t count_open_notices(std::int64_t user_no) = 0;
    // Projects owned by the member.
    virtual std::int64_t count_projects(std::int64_t user_no) = 0;
};

}  // namespace vuvudovi::server
