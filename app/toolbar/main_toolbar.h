#pragma once

#include <QToolBar>
#include <optional>

#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {

// The main window's toolbar "MainToolbar": period picker, space, date navigation, flexible
// space and service status, all bound to `model`.
[[nodiscard]] QToolBar* makeMainToolbar(DashboardViewModel& model,
                                        const std::optional<QString>& computerName,
                                        QWidget* parent);

// A fixed gap of a toolbar, and one that takes the room left over.
[[nodiscard]] QWidget* toolbarSpace(QWidget* parent);
[[nodiscard]] QWidget* toolbarFlexibleSpace(QWidget* parent);

}  // namespace tarnwell
