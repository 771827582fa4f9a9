#pragma once
// tessivo: the templates of the secondary dialogs, About (100), System Info (129), Resolver (130) and
// Help (132), with the About box's fixed texts.
#include "platform/ui/dialogtemplate.h"

namespace tessivo {

// Control ids of templates 100, 129, 130 and 132. OK is the platform's command 1 in all of them.
enum DialogsControl : int {
    IdWebSite = 1022,        // 100: the web button
    IdSystemInfoText = 1027, // 129: the read-only information text
    IdResolverName = 1028,   // 130: the name to look up
    IdResolve = 1029,        // 130: "Resolve"
    IdResolverResult = 1030, // 130: the lookup's description
    IdHelpText = 1037,       // 132: the file's text
    IdSwitchToReadme = 1038, // 132: "Switch to Readme"
    IdSwitchToHelp = 1039,   // 132: "Switch to Help"
};

// Longest name the Resolver accepts.
inline constexpr int kResolverNameMax = 256;

// The About box's texts and the address its web button opens.
inline constexpr const char* kVersionLine = "Tessivo Version 1.28";
inline constexpr const char* kMakerLine = "Copyright (C) 2026 The Tarnex project";
inline constexpr const char* kWebSiteName = "tarnex.example";
inline constexpr const char* kWebAddress = "https://tarnex.example/tessivo";

extern const ui::DialogTemplate kAboutDialog;      // 100 "About Tessivo"
extern const ui::DialogTemplate kSystemInfoDialog; // 129 "System Info"
extern const ui::DialogTemplate kResolverDialog;   // 130 "Resolver"
extern const ui::DialogTemplate kHelpDialog;       // 132 "Help"

} // namespace tessivo
