#include "resources/tessivo_dialogs.h"

namespace tessivo {

using namespace ui;

namespace {

// The platform's OK command: the button that closes a dialog.
constexpr int kOk = 1;

// Template 100: the About box. The labels are no tab stops; OK and the web button are.
const ControlTemplate kAboutControls[] = {
    {kStatic, Kind::Icon, "", 10, 19, 20, 20},
    {kStatic, Kind::Label, kVersionLine, 42, 10, 119, 8},
    {kStatic, Kind::Label, kMakerLine, 42, 25, 128, 8},
    {kOk, Kind::DefPushButton, "OK", 178, 22, 50, 14, TabStop},
    {IdWebSite, Kind::PushButton, kWebSiteName, 42, 39, 70, 12, Flat | TabStop},
};

// Template 129: System Info. OK comes first in tab order, so it has the focus at opening.
const ControlTemplate kSystemInfoControls[] = {
    {kOk, Kind::DefPushButton, "OK", 174, 141, 50, 14, TabStop},
    {IdSystemInfoText, Kind::Edit, "", 7, 7, 217, 127, Multiline | ReadOnly | VScroll | NoWrap | Border | TabStop},
};

// Template 130: Resolver. The name field comes first, so it has the focus at opening.
const ControlTemplate kResolverControls[] = {
    {IdResolverName, Kind::Edit, "", 37, 7, 169, 12, Border | TabStop},
    {IdResolve, Kind::DefPushButton, "Resolve", 219, 7, 50, 14, TabStop},
    {kOk, Kind::PushButton, "OK", 219, 136, 50, 14, TabStop},
    {IdResolverResult, Kind::Edit, "", 7, 29, 262, 100, Multiline | ReadOnly | VScroll | NoWrap | Border | TabStop},
    {kStatic, Kind::Label, "Name:", 7, 9, 22, 8},
};

// Template 132: the help and readme viewer. The text is no tab stop, so "Switch to Readme" has the focus.
const ControlTemplate kHelpControls[] = {
    {IdHelpText, Kind::Edit, "", 7, 7, 300, 208, Multiline | ReadOnly | VScroll | HScroll | Border | NoTabStop},
    {IdSwitchToReadme, Kind::DefPushButton, "Switch to Readme", 7, 220, 96, 14, TabStop},
    {IdSwitchToHelp, Kind::PushButton, "Switch to Help", 211, 220, 96, 14, TabStop},
};

} // namespace

const DialogTemplate kAboutDialog{
    100, "About Tessivo", 235, 58, "MS Sans Serif", 8, DsModalFrame | DsCaption | DsSysMenu, kAboutControls};

const DialogTemplate kSystemInfoDialog{
    129, "System Info", 231, 162, "MS Sans Serif", 8, DsModalFrame | DsCaption, kSystemInfoControls};

const DialogTemplate kResolverDialog{
    130, "Resolver", 276, 157, "MS Sans Serif", 8, DsModalFrame | DsCaption, kResolverControls};

const DialogTemplate kHelpDialog{
    132, "Help", 314, 241, "Courier New", 8, DsModalFrame | DsCaption | DsSysMenu, kHelpControls};

} // namespace tessivo
