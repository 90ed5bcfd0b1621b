#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct RunResult
{
    int status = -1;
    QString out, err;
};

// Runs the real program in the test's private home, with input on its standard input.
RunResult dizerud(const QStringList& args, const QByteArray& input = {});

// Runs a command of the command line inside the test's process, as the program would with these
// arguments: input, output and error in memory, the terminal none.
RunResult dizerudInProcess(const QStringList& args, const QByteArray& input = {});

// A server record without an account for a preferences file.
QByteArray serverRecord(const QByteArray& name, const QString& url);

// The calendar "Home", with one event, in the store folder.
void writeHomeCalendar(const QString& store);
