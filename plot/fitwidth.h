#pragma once

#include <QString>

class QLineEdit;
class QPushButton;

// Widths that show a whole text in a widget's own font, measured with its font metrics.

// The width at which the line edit shows text entirely, with the cursor after it, without scrolling.
int lineEditWidthFor(const QLineEdit* field, const QString& text);
// Makes the line edit at least that wide for the longest text it is to show, lifting a maximum in the way.
void fitLineEditTo(QLineEdit* field, const QString& longest);
// The width at which the button's label shows its whole text.
int buttonWidthFor(const QPushButton* button);
// Makes the button at least that wide, lifting a maximum in the way.
void fitButtonToText(QPushButton* button);

// The longest texts that QString::number(v, 'g', 6) gives for a double and for an int.
extern const QString longestDoubleText;
extern const QString longestIntText;
