/*
 * Checks how program arguments become an Exec value and come back, and how the main group of a
 * desktop entry is read. The first test sends its arguments through execOf(), argumentsOf(),
 * escaped() and mainGroup(), so a change to one direction that the other does not follow shows up
 * there. The others feed argumentsOf() and mainGroup() with hand-written text, malformed input
 * included.
 */
#include "DesktopEntry.h"

#include <gtest/gtest.h>

namespace {

// A missing list gets a text of its own, so it cannot pass for an empty list, which gives an empty
// text.
std::string text(const std::optional<QStringList> &arguments)
{
    return arguments ? arguments->join(QStringLiteral(" | ")).toStdString() : std::string("(not well formed)");
}

} // namespace

// A program's path as the Exec value starts it: quoted where the format reserves a character,
// each character the quotes escape escaped, every "%" doubled; read back, the same arguments.
TEST(DesktopEntry, anExecValueStartsItsArgumentsWhateverTheirCharacters)
{
    // A percent sign is doubled but does not by itself call for quotes: /opt/100%/acceptor stays
    // bare, while the blank in /opt/100% sure/x brings them. An empty argument has to be written
    // as a pair of quotes, or it would vanish on reading.
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *exec;
    } cases[] = {
        { "a plain path", { "/usr/bin/acceptor", "--hideSplashScreen" }, "/usr/bin/acceptor --hideSplashScreen" },
        { "spaces", { "/opt/Marlek Apps/Run Watch/acceptor", "--hideSplashScreen" },
            R"("/opt/Marlek Apps/Run Watch/acceptor" --hideSplashScreen)" },
        { "what quotes escape", { "/opt/a \"b\" $HOME `c` \\d/acceptor" }, R"("/opt/a \"b\" \$HOME \`c\` \\d/acceptor")" },
        { "a percent sign, quoted or not", { "/opt/100%/acceptor", "/opt/100% sure/x" },
            R"(/opt/100%%/acceptor "/opt/100%% sure/x")" },
        { "other reserved characters", { "/opt/it's (mine) & ~yours; #1 <a|b> *?" },
            R"("/opt/it's (mine) & ~yours; #1 <a|b> *?")" },
        { "an empty argument", { "/bin/x", "" }, R"(/bin/x "")" },
        { "letters beyond ASCII", { "/home/zoë/Läufe/acceptor" }, "/home/zoë/Läufe/acceptor" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString exec = DesktopEntry::execOf(c.arguments);
        EXPECT_EQ(exec.toStdString(), QString::fromUtf8(c.exec).toStdString());
        EXPECT_EQ(text(DesktopEntry::argumentsOf(exec)), text(c.arguments));
        // Through the file's own escaping and back.
        const QByteArray file = "[Desktop Entry]\nExec=" + DesktopEntry::escaped(exec).toUtf8() + "\n";
        // A backslash that belongs to the Exec quoting is escaped once more for the file, and
        // mainGroup() has to take off just that outer layer.
        EXPECT_EQ(DesktopEntry::mainGroup(file).value("Exec").toStdString(), exec.toStdString());
    }
}

// Exec values written by others: field codes of files and names stand for nothing at log-in,
// one that is not well formed starts nothing.
TEST(DesktopEntry, anExecValueOfAnotherWriterIsReadAsTheFormatSays)
{
    // %U goes without leaving an empty argument behind, and two blanks part arguments like one. An
    // unclosed quote, a bare apostrophe or a lone % at the end spoils the whole value, not just
    // one argument.
    const struct
    {
        const char *exec;
        const char *arguments;
    } cases[] = {
        { "app %U --flag", "app | --flag" },
        { "\"/opt/a b/app\"  --x", "/opt/a b/app | --x" },
        { "app 50%%", "app | 50%" },
        { "\"/opt/a b/app", "(not well formed)" },
        { "/opt/a b/app's", "(not well formed)" },
        { "app 50%", "(not well formed)" },
        { "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(text(DesktopEntry::argumentsOf(QString::fromUtf8(c.exec))), c.arguments);
    }
}

// The main group alone, its values unescaped; blanks around "=", comments, CR LF line ends and
// the other groups as the format has them.
TEST(DesktopEntry, theMainGroupIsReadWithItsValuesUnescaped)
{
    // Hidden stands twice to show that the later line wins, the second [Desktop Entry] group to
    // show that it adds nothing to the first. In Comment the unknown \q keeps its backslash.
    const QMap<QString, QString> keys = DesktopEntry::mainGroup("# an entry\r\n"
                                                                "Before=ignored\n"
                                                                "[Desktop Entry]\r\n"
                                                                "Type = Application\n"
                                                                "Name=Marlek Strandel\n"
                                                                "Name[de]=Marlek Strandel DE\n"
                                                                "Comment=\\sleading, a\\ttab, a\\nbreak, a \\\\ and \\q\n"
                                                                "Hidden=false\n"
                                                                "Hidden=true\n"
                                                                "not an entry\n"
                                                                "[Desktop Action Other]\n"
                                                                "Exec=other\n"
                                                                "[Desktop Entry]\n"
                                                                "Exec=second group\n");
    EXPECT_EQ(keys.value("Type"), "Application");
    EXPECT_EQ(keys.value("Name"), "Marlek Strandel");
    EXPECT_EQ(keys.value("Name[de]"), "Marlek Strandel DE");
    EXPECT_EQ(keys.value("Comment"), " leading, a\ttab, a\nbreak, a \\ and \\q");
    EXPECT_EQ(keys.value("Hidden"), "true");
    EXPECT_FALSE(keys.contains("Before"));
    EXPECT_FALSE(keys.contains("Exec"));
    EXPECT_TRUE(DesktopEntry::mainGroup("[Other]\nExec=x\n").isEmpty());
    // The length is given because the text starts with a NUL, where a QByteArray built from the
    // bare literal would end.
    EXPECT_TRUE(DesktopEntry::mainGroup(QByteArray("\0\xff[", 3)).isEmpty());
}
