// SPDX-License-Identifier: MIT
// The Qt Desktop's life and its message loop, in which a second start's
// requests and dropped files are carried out, and what the process is
// given and starts. Its windows, dialogs, command bar and single-instance
// serving are each a file of their own (desktop_impl.h).
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

#include "desktop_impl.h"
#include "nocturo/command_line.h"
#include "nocturo/display.h"

#ifndef NOCTURO_INSTALLED_DATA_DIR
#define NOCTURO_INSTALLED_DATA_DIR ""
#endif

namespace plat::qt {

QtDesktop::Impl::Impl(DesktopOptions o) : options(std::move(o)), display(ThisDisplay()) {
    if (options.endpointDirectory.empty())
        options.endpointDirectory = DefaultEndpointDirectory();
}

QtDesktop::Impl::~Impl() {
    StopServing();
    for (auto &[raw, drawn] : widgets) {
        if (drawn.owned && drawn.widget != nullptr)
            delete drawn.widget.data();
    }
}

void QtDesktop::Impl::Wake() {
    if (waiting != nullptr)
        waiting->quit();
}

QtDesktop::QtDesktop(DesktopOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

QtDesktop::~QtDesktop() = default;

// ---------------------------------------------------------------- messages --

// Requests of a second start are carried out here only, never from inside a
// prompt, a box or a job, so one waits for the other.
bool QtDesktop::RunPendingRequest() {
    if (impl_->CarryOutNextRequest(*this))
        return true;
    if (impl_->dropped.empty())
        return false;
    const Impl::Dropped file = impl_->dropped.front();
    impl_->dropped.pop_front();
    (void)CallProcedure(file.window, kMsgDropFile, file.following, 0, file.path.c_str());
    return true;
}

bool QtDesktop::WaitForInput() {
    if (QCoreApplication::instance() == nullptr)
        return false;
    QEventLoop loop;
    impl_->waiting = &loop;
    loop.exec();
    impl_->waiting = nullptr;
    return true;
}

void QtDesktop::Wake() {
    impl_->Wake();
}

// ---------------------------------------------------------------- input panel --

bool QtDesktop::SipQuery(std::uint32_t, SipInfo *) {
    return false;
}

bool QtDesktop::SipShow(std::uint32_t) {
    return false;
}

// ---------------------------------------------------------------- processes --

bool QtDesktop::StartProgram(const char16_t *program, const char16_t *commandLine) {
    const QString name = ToQString(program);
    const QStringList arguments = QProcess::splitCommand(ToQString(commandLine));
    if (name == QLatin1String("peghelp")) {
        // The device's help viewer: the page is one of ours, a bare file name.
        if (arguments.size() != 1 || arguments[0].contains(QLatin1Char('/')) ||
            arguments[0].startsWith(QLatin1Char('.')))
            return false;
        QStringList places;
        if (!impl_->options.helpDirectory.empty())
            places << QString::fromStdString(impl_->options.helpDirectory);
        places << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/nocturo");
        if (const QString installed = QStringLiteral(NOCTURO_INSTALLED_DATA_DIR);
            !installed.isEmpty())
            places << installed;
        for (const QString &place : places) {
            const QFileInfo page(QDir(place), arguments[0]);
            if (page.isFile())
                return impl_->ShowHelp(QDir::cleanPath(page.absoluteFilePath()));
        }
        return false;
    }
    if (name.isEmpty())
        return false;
    return QProcess::startDetached(name, arguments);
}

// The arguments written as Windows writes a command line, so that the shell
// reads every name back whole, quotes and backslashes included.
const char16_t *QtDesktop::CommandLine() {
    if (!impl_->commandLineBuilt) {
        std::vector<std::u16string> arguments = impl_->options.arguments;
        if (arguments.empty())
            for (const QString &argument : QCoreApplication::arguments())
                arguments.push_back(ToU16(argument));
        std::u16string line;
        for (const std::u16string &argument : arguments) {
            if (!line.empty())
                line += u' ';
            line += QuotedArgument(argument);
        }
        impl_->commandLine = std::move(line);
        impl_->commandLineBuilt = true;
    }
    return impl_->commandLine.c_str();
}

int QtDesktop::StartupShowState() {
    return kShowDefault;
}

} // namespace plat::qt
