#include "engine/RunSink.h"

#include <cstdio>

namespace qelvar {

namespace {

std::string formatLine(const char* pattern, int a, int b = 0) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

}  // namespace

std::string LoadFailedLine(int row) { return formatLine("转换第ID:%d张图片失败", row); }
std::string PieceSavedLine(int row, int piece) { return formatLine("转换第%d张图片第%d部份成功", row, piece); }
std::string SaveFailedLine(int row) { return formatLine("保存第%d张图片失败", row); }

}  // namespace qelvar
