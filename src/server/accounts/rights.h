#pragma once

#include <string_view>

namespace tolvane::server {

enum class Role { User, Admin };
enum class Operation { GetOne, List, Post, Update, Delete };

// What a session may do with a table through /database.php.
enum class Right {
    No,           // 403
    Yes,          // as asked
    Own,          // users: only the caller's own record; transactions: only those of the caller
    ActiveAgents, // users listed: only active agents (the filters are forced)
};

struct RightRule {
    Role role;
    std::string_view table;
    Operation operation;
    Right right;
};

// Every right a session has; whatever is not listed is refused (403). README.md reproduces it.
inline constexpr RightRule kRights[] = {
    {Role::User, "users", Operation::GetOne, Right::Own},
    {Role::User, "users", Operation::List, Right::ActiveAgents},
    {Role::User, "users", Operation::Update, Right::Own},
    {Role::User, "questionnaires", Operation::GetOne, Right::Yes},
    {Role::User, "questionnaires", Operation::Post, Right::Yes},
    {Role::User, "questionnaires", Operation::Update, Right::Yes},
    {Role::User, "transactions", Operation::List, Right::Own},

    {Role::Admin, "users", Operation::GetOne, Right::Yes},
    {Role::Admin, "users", Operation::List, Right::Yes},
    {Role::Admin, "users", Operation::Post, Right::Yes},
    {Role::Admin, "users", Operation::Update, Right::Yes},
    {Role::Admin, "users", Operation::Delete, Right::Yes},
    {Role::Admin, "transactions", Operation::GetOne, Right::Yes},
    {Role::Admin, "transactions", Operation::List, Right::Yes},
    {Role::Admin, "transactions", Operation::Post, Right::Yes},
    {Role::Admin, "transactions", Operation::Update, Right::Yes},
    {Role::Admin, "transactions", Operation::Delete, Right::Yes},
    {Role::Admin, "expenses", Operation::GetOne, Right::Yes},
    {Role::Admin, "expenses", Operation::List, Right::Yes},
    {Role::Admin, "expenses", Operation::Post, Right::Yes},
    {Role::Admin, "expenses", Operation::Update, Right::Yes},
    {Role::Admin, "expenses", Operation::Delete, Right::Yes},
    {Role::Admin, "questionnaires", Operation::GetOne, Right::Yes},
    {Role::Admin, "questionnaires", Operation::Post, Right::Yes},
    {Role::Admin, "questionnaires", Operation::Update, Right::Yes},
};

// Members a session's update may not change (a value equal to the stored one is no change).
struct FixedMembers {
    Role role;
    std::string_view table;
    std::string_view members[6];
};

// `locked` follows the lock itself (set when a questionnaire is posted with a password), and
// `ownerId` is the account that posted it.
inline constexpr FixedMembers kFixedMembers[] = {
    {Role::User, "users", {"role", "id", "email", "password", "status"}},
    {Role::User, "questionnaires", {"name", "respondents", "password", "locked", "ownerId"}},
    {Role::Admin, "questionnaires", {"name", "respondents", "password", "locked", "ownerId"}},
};

constexpr Right rightOf(Role role, std::string_view table, Operation operation) {
    for (const auto &r : kRights)
        if (r.role == role && r.table == table && r.operation == operation) return r.right;
    return Right::No;
}

constexpr bool isFixed(Role role, std::string_view table, std::string_view member) {
    for (const auto &f : kFixedMembers)
        if (f.role == role && f.table == table)
            for (auto m : f.members)
                if (!m.empty() && m == member) return true;
    return false;
}

} // namespace tolvane::server
