#pragma once
// Option dialog built at run time: a titled list of options, one chosen.
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

// Shows the options modally, centred on `owner`; gives the chosen index, or
// -1 when cancelled or nothing is chosen.
int InputOptionSelect(QWidget* owner, const QString& caption, const QStringList& options, int defaultIndex,
                      const QString& subtitle);

// Tests: replaces the modal show of every option dialog; gets the dialog,
// returns its result (QDialog::Accepted or Rejected). Empty: exec().
void SetInputOptionSelectEjecutor(std::function<int(QDialog&)> ejecutor);
