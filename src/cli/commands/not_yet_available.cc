// Commands of this tool that this version does not provide yet. Each fails with a plain error
// naming the option, so scripts see status 1 rather than a silent success.
#include <string_view>

#include "cli/commands/commands.h"

namespace zentrik {
namespace {
Status not_available(std::string_view option) {
  return fail("La commande " + std::string(option) +
              " n'est pas encore disponible dans cette version de zentrik-edr");
}
}  // namespace

Status cmd_infos() { return not_available("--infos"); }
Status cmd_update() { return not_available("--update"); }
Status cmd_restore_quarantine() { return not_available("--restore-quarantine"); }

}  // namespace zentrik
