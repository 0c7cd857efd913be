// The faces the code-drawn text labels measure and draw with, served from the font manager.
#pragma once

namespace GX {

class ICodeTextFonts;

// The font manager's side of the labels' font hook: a face for each description text, looked up
// again on every call, so a face list emptied or reopened after a rasterizer switch is followed
// (a description no face opens measures 0 and draws nothing). Its uses take the UI lock, as the
// interface layer's own text does.
ICodeTextFonts& GetCodeTextFonts();

// Installs it as the labels' font hook.
void InstallCodeTextFonts();

}  // namespace GX
