#pragma once

#include <string_view>

#include "platform/Translation.h"
#include "window/WindowDesign.h"

// The font family each of the design's fonts is drawn in, for the language the window shows. The
// design's families have no Chinese characters: Chinese texts take the system's Chinese UI font
// at the design's size. The title, the product's name in Latin letters, keeps its own.
namespace qnf::winshell {

inline constexpr std::string_view kChineseUiFont = "Microsoft YaHei UI";

constexpr std::string_view FontFamily(const window::FontDesign& design, Language language) {
  if (language == Language::ChineseSimplified && design.Font != window::DesignFont::Title) {
    return kChineseUiFont;
  }
  return design.Family;
}

}  // namespace qnf::winshell
