// The Fossil user in whose name the system writes to a vault: the one that
// `init` made, whatever login runs the program now.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tw {

// The vault's own Fossil user for commands run in `checkout`, read from the
// repository beside it (a vault's checkout folder is "checkout" in its data
// folder). Read for every write: the read costs far less than the Fossil run
// it precedes, and a repository made again under the same name may have
// another user. None when `checkout` is not a vault's, or the user cannot be
// read: Fossil then takes the user from the environment, as it always did.
std::optional<std::string> vault_fossil_user(const std::filesystem::path& checkout);

}  // namespace tw
