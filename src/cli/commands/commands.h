// The commands that `main` dispatches to, one per option (services: see services.h beside it).
#pragma once

#include <string_view>

#include "common/base/error.h"

namespace zentrik {

Status cmd_setup();
Status cmd_infos();
Status cmd_config_show();
Status cmd_config_edit();
Status cmd_stats_logs();
Status cmd_stats_threats(std::string_view level);
Status cmd_response_status();
Status cmd_response_set(bool enabled, bool prevention_enabled);
Status cmd_update();
Status cmd_restore_quarantine();

}  // namespace zentrik
