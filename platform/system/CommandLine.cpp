/*
 * Looks through the arguments for the first that asks for the version or help text, writes that
 * text to a stream and reports through exitCode whether it got out.
 */
#include "CommandLine.h"

#include <cstring>
#include <iostream>
#include <ostream>

namespace {

// The macro must expand to a string literal, since the compiler joins it to its neighbours.
const char VersionText[] = "ユゲポット " YUGEPOT_VERSION_TEXT "\n";

const char HelpText[] = "使い方: yugepot [--help | --version]\n"
                        "\n"
                        "ユゲポットは、カップ麺の時間を計るタイマーです。1〜5分を選び、"
                        "音で知らせるかどうかを決めて\n"
                        "「はかる」を押すと、ウィンドウは最小化され、タイトルとアイコンで"
                        "残り時間を刻みます。\n"
                        "時間になると知らせのウィンドウが現れ、選んだ音が鳴ります。"
                        "設定は ~/.config/YugePot.ini に\n"
                        "保存されます。\n"
                        "\n"
                        "  --help     この説明を表示して終わります。\n"
                        "  --version  バージョンを表示して終わります。\n"
                        "ほかの引数は無視されます。\n"
                        "\n"
                        "A countdown timer for cup noodles: pick 1 to 5 minutes and press はかる.\n"
                        "--help and --version print this text or the version; other arguments "
                        "are ignored.\n";

} // namespace

bool AnswerCommandLine(int argc, char **argv, int &exitCode)
{
    return AnswerCommandLine(argc, argv, exitCode, std::cout);
}

// exitCode is set only when this returns true. The first match wins: for "x --version --help", x
// is skipped, the version is printed and --help is never reached.
bool AnswerCommandLine(int argc, char **argv, int &exitCode, std::ostream &out)
{
    for (int i = 1; i < argc; ++i) {
        const char *text = nullptr;
        if (std::strcmp(argv[i], "--version") == 0)
            text = VersionText;
        else if (std::strcmp(argv[i], "--help") == 0)
            text = HelpText;
        if (!text)
            continue;
        // Flushed before the stream is tested, as a failed write may not show while the text is
        // still buffered.
        out << text << std::flush;
        // A closed or full standard output must not pass for an answer.
        exitCode = out ? 0 : 1;
        return true;
    }
    return false;
}
