#include "desktop/window_command_line.h"

#include "desktop/desktop_identity.h"
#include "plumbing/program_texts.h"
#include "plumbing/standard_output.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

namespace {

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// File names are bytes: decoded as Qt decodes every file name, so that
// QFile::encodeName gives the same bytes back.
QStringList decodedArguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Displays this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Displays the version.")};

    Options(QCommandLineParser& parser, const WindowProgram& program) {
        // Qt's own options are single-dash words (-platform, -style): read as
        // one option each, not as a row of one-letter options.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            program.description +
            QStringLiteral("Qt's own options, such as -platform NAME or -style NAME, are accepted too.\n"
                           "Exit status: 0 closed, 1 no display, 2 a bad command line."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addPositionalArgument(QStringLiteral("file"), program.fileDescription,
                                     QStringLiteral("[file]"));
    }
};

// The options QGuiApplication, QApplication and the X11 platform take out of
// the command line, as their documentation lists them. Before Qt has seen the
// line, the program knows them from here, so that a wrong line can be told
// from one with Qt's options when there is no display to start Qt on.
void addQtOwnOptions(QCommandLineParser& parser) {
    const auto add = [&parser](const char* name, bool takesValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(),
                                  takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                             "qwindowgeometry", "geometry", "qwindowicon", "icon", "qwindowtitle", "title",
                             "session", "style", "stylesheet", "display", "name", "visual"})
        add(name, true);
    for (const char* name : {"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"})
        add(name, false);
}

// What is wrong with the command line, as the message says it; empty when it
// is right. The files it names go to `files`.
QString commandLineError(QCommandLineParser& parser, const QStringList& arguments, QStringList* files) {
    if (!parser.parse(arguments))
        return parser.errorText();
    if (parser.positionalArguments().size() > 1)
        return QStringLiteral("only one file can be given");
    if (files)
        *files = parser.positionalArguments();
    return QString();
}

void sayBadCommandLine(const WindowProgram& program, const QString& error) {
    print(stderr, program.name + QStringLiteral(": ") + error + QStringLiteral("\nTry '") + program.name +
                      QStringLiteral(" --help'.\n"));
}

// The command line as given, Qt's options included: the error it holds, if any.
QString errorBeforeQt(const WindowProgram& program, const QStringList& arguments) {
    QCommandLineParser parser;
    const Options options(parser, program);
    addQtOwnOptions(parser);
    return commandLineError(parser, arguments, nullptr);
}

// Qt picks the platform from -platform (also --platform), else from
// QT_QPA_PLATFORM, else its default; "a;b" tries a, then b, and ":..."
// after a name passes it arguments.
QByteArray requestedPlatforms(int argc, char* argv[]) {
    QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-platform" || argument == "--platform")
            platforms = argv[i + 1];
    }
    return platforms;
}

// True when every platform tried needs a display server: the default and
// the desktop ones. The offscreen, framebuffer and VNC platforms need none.
bool needsDisplayServer(const QByteArray& platforms) {
    if (platforms.isEmpty())
        return true;
    for (const QByteArray& entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').constFirst();
        if (name != "xcb" && !name.startsWith("wayland"))
            return false;
    }
    return true;
}

QByteArray platformsAsked;   // by the command line or the environment, for the message
WindowProgram opening;       // the program that connects to the window system
QStringList argumentsGiven;  // its command line before Qt took its options out

QString displaySettings() {
    QStringList set;
    if (!platformsAsked.isEmpty())
        set << QStringLiteral("platform ") + QString::fromLocal8Bit(platformsAsked);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            set << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        set << QStringLiteral("DISPLAY and WAYLAND_DISPLAY are not set");
    return set.join(QStringLiteral(", "));
}

void sayNoDisplay(const WindowProgram& program, const QString& reason) {
    print(stderr, program.name + QStringLiteral(": cannot open a window: ") + reason + QLatin1Char('\n'));
}

// What Qt says while it connects to the window system is held back: a
// failed connection ends in a fatal message after a few warnings, and the
// program says one line instead. Once connected, the held messages are
// passed on as they came.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

std::mutex heldMutex;
std::vector<HeldMessage> held;
QtMessageHandler passOn = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        if (const QString error = errorBeforeQt(opening, argumentsGiven); !error.isEmpty()) {
            sayBadCommandLine(opening, error);
            std::_Exit(kBadCommandLine);
        }
        sayNoDisplay(opening, QStringLiteral("the window system cannot be reached (") + displaySettings() +
                                  QLatin1Char(')'));
        std::_Exit(kNoDisplay);
    }
    const std::lock_guard lock(heldMutex);
    held.push_back({type, context.file, context.line, context.function, context.category, text});
}

void passHeldMessagesOn() {
    qInstallMessageHandler(passOn);
    const std::lock_guard lock(heldMutex);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(message.file, message.line, message.function, message.category);
        passOn(message.type, context, message.text);
    }
    held.clear();
}

int answered(const std::string& text, const std::string& program) {
    return plumbing::answerOnStandardOutput(program, text) == 0 ? kClosed : kNoOutput;
}

}  // namespace

std::optional<int> answerWithoutDisplay(const WindowProgram& program, int argc, char* argv[]) {
    const QStringList arguments = decodedArguments(argc, argv);
    QCommandLineParser parser;
    const Options options(parser, program);
    addQtOwnOptions(parser);
    const QString error = commandLineError(parser, arguments, nullptr);
    // Asked for help, a wrong option beside it does not matter.
    const std::string name = program.name.toStdString();
    if (parser.isSet(options.help)) {
        const QCoreApplication app(argc, argv);  // the parser needs one for the usage line
        const std::string help = plumbing::withProgramInUsage(
            parser.helpText().toLocal8Bit().toStdString(),
            QCoreApplication::arguments().constFirst().toLocal8Bit().toStdString(), name);
        return answered(help + plumbing::helpClosing(), name);
    }
    if (parser.isSet(options.version))
        return answered(plumbing::versionText(name), name);

    platformsAsked = requestedPlatforms(argc, argv);
    if (needsDisplayServer(platformsAsked) && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        if (!error.isEmpty()) {
            sayBadCommandLine(program, error);
            return kBadCommandLine;
        }
        sayNoDisplay(program, QStringLiteral("no display (") + displaySettings() + QLatin1Char(')'));
        return kNoDisplay;
    }
    // With a display, Qt takes its options out first and fileArgument judges
    // the rest: Qt knows its options better than the list above.
    return std::nullopt;
}

std::unique_ptr<QApplication> openDisplay(const WindowProgram& program, int& argc, char* argv[]) {
    opening = program;
    argumentsGiven = decodedArguments(argc, argv);
    platformsAsked = requestedPlatforms(argc, argv);
    passOn = qInstallMessageHandler(holdMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    passHeldMessagesOn();
    presentToDesktop(program);
    return app;
}

std::optional<QString> fileArgument(const WindowProgram& program, int argc, char* argv[]) {
    QCommandLineParser parser;
    const Options options(parser, program);
    QStringList files;
    if (const QString error = commandLineError(parser, decodedArguments(argc, argv), &files);
        !error.isEmpty()) {
        sayBadCommandLine(program, error);
        return std::nullopt;
    }
    return files.isEmpty() ? QString() : files.constFirst();
}

}  // namespace desktop
