#pragma once
// The patcher window's controls, placed as the design lays them out.

#include <QFont>

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace romfix {

// The controls the commands write to; every control also carries its
// design name as objectName.
struct PatcherControls {
    QLabel* filePath = nullptr;          // Label1
    QLabel* imageSize = nullptr;         // Label2
    QLabel* headerText = nullptr;        // Label3
    QLabel* title = nullptr;             // Label4
    QLabel* headerEnd = nullptr;         // Label5
    QLabel* intpiaCandidates = nullptr;  // Label6
    QLabel* intpiaPatches = nullptr;     // Label7
    QLabel* intallCandidates = nullptr;  // Label8
    QLabel* intallPatches = nullptr;     // Label9
    QLabel* storeCandidates = nullptr;   // Label10
    QLabel* dcntrlPatches = nullptr;     // Label11
    QLabel* totalPatches = nullptr;      // Label12
    QLabel* cntrlPatches = nullptr;      // Label17
    QLabel* patchedSize = nullptr;       // Label24
    QGroupBox* patchFrame = nullptr;     // Patch_Frame, the "Patched ROM" panel
    QPushButton* loadButton = nullptr;   // Load_Button
    QPushButton* saveButton = nullptr;   // Save_Button
    // Beside the design: the button that opens the changes listing, above
    // Save As, and the line under the panels that tells of patches that may
    // lie in data.
    QPushButton* showChangesButton = nullptr;  // Show_Changes_Button
    QLabel* dataNote = nullptr;                // Data_Note
};

// "MS Sans Serif" 8.25 pt where installed, else the system's sans-serif.
QFont patcherFont();

// Fixes the window's client size and creates every control inside it, at
// the given logical dpi (96 gives the design's 15 twips to a pixel).
PatcherControls buildPatcherLayout(QWidget& window, double logicalDpi);

}  // namespace romfix
