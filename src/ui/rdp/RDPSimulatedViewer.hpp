#pragma once

#include <QWidget>

#include "model/RDPConfiguration.hpp"

namespace kestrix {

class AppState;

// A stylised remote desktop for sessions the external client does not run: a window title bar, desktop
// icons, three cards of the snapshot's values and a taskbar with the latency. It does not take input.
class RDPSimulatedViewer : public QWidget {
    Q_OBJECT

public:
    static constexpr int titleBarHeight = 32;
    // The width kept free at the right of the card row for the quick info laid over the viewer.
    static constexpr int cardRowRightInset = 232;

    RDPSimulatedViewer(AppState& state, const RDPSessionSnapshot& snapshot, QWidget* parent = nullptr);
};

}  // namespace kestrix
