#!/usr/bin/env python3
"""Plants known faults, one at a time, in a scratch copy of the sources and runs the
whole test suite on each, to see that some test fails.  Not part of CI.

    tools/plantfaults.py [--jobs N] [--only WORD]... [--shard K/N] [--check] [scratch dir]

--shard K/N plants only every N-th fault from the K-th on (K counted from 0), so that N
runs in separate scratch dirs share the list.

Each fault is a list of literal replacements; a fault whose text is no longer in the
sources is reported as not planted (the code moved: update the entry).  The result is a
table: the fault and the test functions that failed, or NOT CAUGHT.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIRS = ["app", "cli", "display", "figure", "imgdata", "params", "plot", "session", "fit", "python", "stack"]

# (name, [(old, new), ...]); old must occur in exactly one source file.
FAULTS = [
    # Exact formulas
    ("pixelToData regrouped", [("return ((d1 - d0) / (p1 - p0)) * (p - p0) + d0;",
                                "return (d1 - d0) * (p - p0) / (p1 - p0) + d0;")]),
    ("dataToPixel regrouped", [("return ((p1 - p0) / (d1 - d0)) * (d - d0) + p0;",
                                "return (p1 - p0) * (d - d0) / (d1 - d0) + p0;")]),
    ("tickStep one ulp off", [("                return c;", "                return std::nextafter(c, 0.0);")]),
    ("tickStep candidates regrouped", [("const double c = step * (m * decade);",
                                        "const double c = step * m * decade;")]),
    ("wheelSteps one ulp off", [("* 0.125 / 15;", "* (0.125 / 15);")]),
    ("last tick cleaned", [("*last = std::floor(b / *step) * *step;", "*last = std::floor(b / *step) / (1 / *step);")]),
    ("first tick cleaned", [("*first = std::ceil(a / *step) * *step;", "*first = std::ceil(a / *step) / (1 / *step);")]),
    ("clamped mapping regrouped", [("const double v = (p - p0) * ((d1 - d0) / (p1 - p0)) + d0;",
                                    "const double v = (p - p0) * (d1 - d0) / (p1 - p0) + d0;")]),
    ("interpolate regrouped", [("return (x - x0) * ((y1 - y0) / (x1 - x0)) + y0;",
                                "return (x - x0) * (y1 - y0) / (x1 - x0) + y0;")]),
    ("valueToIndex regrouped", [("const double v = ((f - lowerFrac) * 256) / (upperFrac - lowerFrac);",
                                 "const double v = (f - lowerFrac) * (256 / (upperFrac - lowerFrac));")]),
    # One axis for the other
    ("tickStepY on the X fields", [("enlargedStep(step, minPixels, (plotY1 - plotY0) / (dataY1 - dataY0))",
                                    "enlargedStep(step, minPixels, (plotX1 - plotX0) / (dataX1 - dataX0))")]),
    ("tickStepX on the Y fields", [("enlargedStep(step, minPixels, (plotX1 - plotX0) / (dataX1 - dataX0))",
                                    "enlargedStep(step, minPixels, (plotY1 - plotY0) / (dataY1 - dataY0))")]),
    ("pixelToDataX on the Y range", [("toData(px, plotX0, plotX1, dataX0, dataX1)",
                                      "toData(px, plotX0, plotX1, dataY0, dataY1)")]),
    ("pixelToDataY on the X range", [("toData(py, plotY0, plotY1, dataY0, dataY1)",
                                      "toData(py, plotY0, plotY1, dataX0, dataX1)")]),
    ("dataToPixelY on the X range", [("toPixel(y, plotY0, plotY1, dataY0, dataY1)",
                                      "toPixel(y, plotY0, plotY1, dataX0, dataX1)")]),
    ("dataToPixelLengthY on the X axis", [("dataToPixelLengthY(double d) const { return ((plotY1 - plotY0) / (dataY1 - dataY0))",
                                           "dataToPixelLengthY(double d) const { return ((plotX1 - plotX0) / (dataX1 - dataX0))")]),
    ("pixelToDataLengthY on the X axis", [("pixelToDataLengthY(double l) const { return ((dataY1 - dataY0) / (plotY1 - plotY0))",
                                           "pixelToDataLengthY(double l) const { return ((dataX1 - dataX0) / (plotX1 - plotX0))")]),
    ("pixelToDataOffsetY on the X axis", [("pixelToDataOffsetY(double py) const { return ((dataY1 - dataY0) / (plotY1 - plotY0)) * (py - plotY0)",
                                           "pixelToDataOffsetY(double py) const { return ((dataX1 - dataX0) / (plotX1 - plotX0)) * (py - plotX0)")]),
    ("pixelToDataClampedY on the X range", [("clampedToData(py, plotY0, plotY1, dataY0, dataY1)",
                                             "clampedToData(py, plotY0, plotY1, dataX0, dataX1)")]),
    ("dataToPixelLengthX on the Y axis", [("dataToPixelLengthX(double d) const { return ((plotX1 - plotX0) / (dataX1 - dataX0))",
                                           "dataToPixelLengthX(double d) const { return ((plotY1 - plotY0) / (dataY1 - dataY0))")]),
    ("pixelToDataOffsetX on the Y axis", [("pixelToDataOffsetX(double px) const { return ((dataX1 - dataX0) / (plotX1 - plotX0)) * (px - plotX0)",
                                           "pixelToDataOffsetX(double px) const { return ((dataY1 - dataY0) / (plotY1 - plotY0)) * (px - plotY0)")]),
    ("nearAreaEdgeX with the plot fraction", [("nearEdge(px, areaX0, areaX1, areaEdgeFraction)",
                                               "nearEdge(px, areaX0, areaX1, plotEdgeFraction)")]),
    ("nearAreaEdgeY on the plot range", [("nearEdge(py, areaY0, areaY1, areaEdgeFraction)",
                                          "nearEdge(py, plotY0, plotY1, areaEdgeFraction)")]),
    ("nearAreaEdgeY with the plot fraction", [("nearEdge(py, areaY0, areaY1, areaEdgeFraction)",
                                               "nearEdge(py, areaY0, areaY1, plotEdgeFraction)")]),
    ("nearPlotEdgeX with the area fraction", [("nearEdge(px, plotX0, plotX1, plotEdgeFraction)",
                                               "nearEdge(px, plotX0, plotX1, areaEdgeFraction)")]),
    ("nearPlotEdgeY on the X range", [("nearEdge(py, plotY0, plotY1, plotEdgeFraction)",
                                       "nearEdge(py, plotX0, plotX1, plotEdgeFraction)")]),
    # Tick rules
    ("tickRange: 3 units still 0.2", [("index >= 0 && index <= 6", "index > 0 && index <= 6")]),
    ("tickRange: 5 units still 0.5", [("{0.5, 0.5, 1.0, 1.0, 1.0, 2.0, 2.0}", "{0.5, 0.5, 0.5, 1.0, 1.0, 2.0, 2.0}")]),
    ("tickRange: 8 units still 1", [("{0.5, 0.5, 1.0, 1.0, 1.0, 2.0, 2.0}", "{0.5, 0.5, 1.0, 1.0, 1.0, 1.0, 2.0}")]),
    ("tickStep without the 5 x candidates", [("for (double m : {1.0, 2.0, 5.0})", "for (double m : {1.0, 2.0, 2.5})")]),
    # Text drawing
    ("fitPointSize measures with the given font", [("    QFont probe;\n", "    QFont probe(font);\n")]),
    ("fitPointSize takes the smaller ratio", [("    const double m = (rx == 0 && ry == 0) ? 1.0 : std::max(rx, ry);\n    return p10 / m;",
                                               "    const double m = (rx == 0 && ry == 0) ? 1.0 : std::min(rx, ry);\n    return p10 / m;")]),
    ("drawTextList without the reserve", [("        const int size = int(0.9 * m);\n        if (size > 0)",
                                           "        const int size = int(1.0 * m);\n        if (size > 0)")]),
    ("drawTextList draws with fit 1", [("drawTextInRect(painter, r, QFont(font), flags, fit, s, largestPointSize);",
                                        "drawTextInRect(painter, r, QFont(font), flags, 1, s, largestPointSize);")]),
    ("drawLabelValueList fits the labels only", [("129, labels.at(i) + values.value(i))", "129, labels.at(i))")]),
    ("drawLabelValueList values left-aligned", [("drawTextInRect(painter, r, QFont(font), 130, 0, values.value(i)",
                                                 "drawTextInRect(painter, r, QFont(font), 129, 0, values.value(i)")]),
    ("drawCheckItem caption further right", [("QRectF captionBox(x + 1.2 * size,", "QRectF captionBox(x + 1.5 * size,")]),
    ("drawCheckItem always on", [("painter->fillRect(box, on ? boxOnColor : boxOffColor);", "painter->fillRect(box, boxOnColor);")]),
    ("drawRotatedText without the size cap", [("result = setFittedFont(painter, font, flags, text, w, h, largestPointSize);",
                                               "result = setFittedFont(painter, font, flags, text, w, h, 0);")]),
    ("textBoundingRect ignores the fit", [("    if (fit == 1) {\n        const double rx = ratioOr1(b.width(), rect.width());",
                                           "    if (fit == 2) {\n        const double rx = ratioOr1(b.width(), rect.width());")]),
    ("textBoundingRect keeps the fitted size", [("        font.setPointSizeF(p0);\n", "")]),
    ("textBoundingRect measures on the 1000 box", [("const QRectF result = painter->boundingRect(rect, flags, text);",
                                                    "const QRectF result = painter->boundingRect(QRectF(rect.x(), rect.y(), 1000, 1000), flags, text);")]),
    # Mouse and window rules
    ("double click overwrites the press modifiers", [("dblClickModifiers = e->modifiers();",
                                                      "dblClickModifiers = pressModifiers = e->modifiers();")]),
    ("double click counts as a press", [("    dblClickButton = e->button();", "    pressed = true;\n    dblClickButton = e->button();")]),
    ("double click overwrites the press position", [("dblClickX = rounded(e->position().x());",
                                                     "dblClickX = pressX = rounded(e->position().x());")]),
    ("double click moves the position", [("    dblClickButton = e->button();", "    x = dblClickX;\n    dblClickButton = e->button();")]),
    ("Alt move recorded", [("        return;\n    mouseC.recordMove(e);", "        {\n        mouseC.recordMove(e);\n        return;\n    }\n    mouseC.recordMove(e);")]),
    ("press announced before it is recorded", [("    mouseC.recordPress(e);\n    emit mousePressed0();",
                                                "    emit mousePressed0();\n    mouseC.recordPress(e);")]),
    ("move announced before it is recorded", [("    mouseC.recordMove(e);\n    emit mouseMoved0();",
                                               "    emit mouseMoved0();\n    mouseC.recordMove(e);")]),
    ("double click announced before it is recorded", [("    mouseC.recordDoubleClick(e);\n    emit mouseDoubleClicked0();",
                                                       "    emit mouseDoubleClicked0();\n    mouseC.recordDoubleClick(e);")]),
    ("release announced before it is recorded", [("    mouseC.recordRelease(e);\n    emit mouseReleased0();",
                                                  "    emit mouseReleased0();\n    mouseC.recordRelease(e);")]),
    ("press repaints the area", [("    mouseC.recordPress(e);\n    emit mousePressed0();",
                                  "    mouseC.recordPress(e);\n    emit mousePressed0();\n    update();")]),
    ("move does not repaint the area", [("    emit mouseMoved0();\n    update();", "    emit mouseMoved0();")]),
    ("release repaints the area", [("    mouseC.recordRelease(e);\n    emit mouseReleased0();",
                                    "    mouseC.recordRelease(e);\n    emit mouseReleased0();\n    update();")]),
    ("double click repaints the area", [("    mouseC.recordDoubleClick(e);\n    emit mouseDoubleClicked0();",
                                         "    mouseC.recordDoubleClick(e);\n    emit mouseDoubleClicked0();\n    update();")]),
    ("wheel repaints the area", [("    emit wheelMoved0();\n", "    emit wheelMoved0();\n    update();\n")]),
    ("wheel factor the other way", [("mouseC.wheelFactor = mouseC.wheelSteps < 0 ? 1.1 : 1 / 1.1;",
                                     "mouseC.wheelFactor = mouseC.wheelSteps > 0 ? 1.1 : 1 / 1.1;")]),
    ("relay: release as press", [("connect(dispA, &DispA::mouseReleased0, this, &DispAWLayout::mouseReleased0);",
                                  "connect(dispA, &DispA::mouseReleased0, this, &DispAWLayout::mousePressed0);")]),
    ("relay: wheel twice", [("connect(dispA, &DispA::wheelMoved0, this, &DispAWLayout::wheelMoved0);",
                             "connect(dispA, &DispA::wheelMoved0, this, &DispAWLayout::wheelMoved0);\n"
                             "    connect(dispA, &DispA::wheelMoved0, this, &DispAWLayout::wheelMoved0);")]),
    ("relay: double click missing", [("    connect(dispA, &DispA::mouseDoubleClicked0, this, &DispAWLayout::mouseDoubleClicked0);\n", "")]),
    ("relay: third drawing as the second", [("connect(dispA, &DispA::drawImage2, this, &DispAWLayout::drawImage2);",
                                            "connect(dispA, &DispA::drawImage2, this, &DispAWLayout::drawImage1);")]),
    ("far-off positions not clamped", [("if (!(v > INT_MIN && v < INT_MAX))", "if (std::isnan(v))")]),
    ("setMinV emits newBar", [("    CMinLE->setText(QString::number(x, 'g', 6));\n",
                               "    CMinLE->setText(QString::number(x, 'g', 6));\n    emit newBar();\n")]),
    ("setMaxV emits newBar", [("    CMaxLE->setText(QString::number(x, 'g', 6));\n",
                               "    CMaxLE->setText(QString::number(x, 'g', 6));\n    emit newBar();\n")]),
    ("newPos after the pan step", [("    emit newPos(ix, iy);\n    if (!mouseC->pressed)\n        return;",
                                    "    if (!mouseC->pressed) {\n        emit newPos(ix, iy);\n        return;\n    }"),
                                   ("        continueGesture();\n    }\n    repaintView();",
                                    "        continueGesture();\n    }\n    emit newPos(ix, iy);\n    repaintView();")]),
    ("wheel records the wheel position", [("    mouseC.wheelFactor = mouseC.wheelSteps < 0 ? 1.1 : 1 / 1.1;",
                                           "    mouseC.wheelFactor = mouseC.wheelSteps < 0 ? 1.1 : 1 / 1.1;\n"
                                           "    mouseC.x = qRound(e->position().x());\n    mouseC.y = qRound(e->position().y());")]),
    ("zoom formula regrouped", [("chCoord->pixelToDataX(px) - (px / w) * newW", "chCoord->pixelToDataX(px) - px * newW / w")]),
    ("zoom formula regrouped in Y", [("chCoord->pixelToDataY(py) - (py / h) * newH", "chCoord->pixelToDataY(py) - py * newH / h")]),
    ("display repaints on a plain move", [("    emit newPos(ix, iy);\n    if (!mouseC->pressed)\n        return;",
                                           "    emit newPos(ix, iy);\n    if (!mouseC->pressed) {\n        repaintView();\n        return;\n    }")]),
    ("display press without repaint", [("    }\n    repaintView();\n}\n\nvoid ImgDisp::onMouseReleased()",
                                        "    }\n}\n\nvoid ImgDisp::onMouseReleased()")]),
    ("display release without repaint", [("    gesture = Gesture::None;\n    repaintView();\n}", "    gesture = Gesture::None;\n}")]),
    # Colour bar
    ("lower label shows maxV", [("label(QString::number(minV, 'g', 6), h - 50,", "label(QString::number(maxV, 'g', 6), h - 50,")]),
    ("no label while dragging", [("    if (dragging)\n        label(", "    if (false)\n        label(")]),
    ("upper label right-aligned", [("label(QString::number(maxV, 'g', 6), 50, Qt::AlignLeft | Qt::AlignVCenter);",
                                    "label(QString::number(maxV, 'g', 6), 50, Qt::AlignRight | Qt::AlignVCenter);")]),
    ("lower label left-aligned", [("label(QString::number(minV, 'g', 6), h - 50, Qt::AlignRight | Qt::AlignVCenter);",
                                   "label(QString::number(minV, 'g', 6), h - 50, Qt::AlignLeft | Qt::AlignVCenter);")]),
    ("drag label left-aligned", [("double(h / 2),\n              Qt::AlignRight | Qt::AlignVCenter);",
                                  "double(h / 2),\n              Qt::AlignLeft | Qt::AlignVCenter);")]),
    ("typed ends leave the labels", [("    showWindowValues();\n    update();\n    emit newBar();", "    showWindowValues();\n    emit newBar();")]),
    ("a new picture repaints the whole image window", [("    update(QRect(dispA->mapTo(this, QPoint(0, 0)), dispA->size()));", "    update();")]),
    # Application
    ("image window shown on every choice", [("    lastChoice = fname;\n    lastChoiceLoaded = false;\n    if (session.load(fname, stepPicture))",
                                             "    showImgWindow();\n    lastChoice = fname;\n    lastChoiceLoaded = false;\n    if (session.load(fname, stepPicture))")]),
    ("image window shown on a failed choice", [("        // The path field names what is on view, not the file refused.\n        showFile(fileOnView());\n    });",
                                                "        // The path field names what is on view, not the file refused.\n        showFile(fileOnView());\n        showImgWindow();\n    });")]),
    ("a new dialog for each Select", [("            fileDialog.selectFile(onView);\n        fileDialog.show();",
                                       "            fileDialog.selectFile(onView);\n"
                                       "        auto* d = new QFileDialog(nullptr, QString(), defaultDataDir);\n"
                                       "        connect(d, &QFileDialog::fileSelected, this, &SelectAFile::fileSelected0);\n"
                                       "        d->show();\n        fileDialog.show();")]),
    ("Select reopens in a fixed directory", [("            fileDialog.selectFile(onView);\n        fileDialog.show();",
                                              "            fileDialog.selectFile(onView);\n"
                                              "        fileDialog.setDirectory(QDir::rootPath());\n        fileDialog.show();")]),
    # What the windows show
    ("Min field not fitted", [("    fitLineEditTo(CMinLE, longestDoubleText);\n", "")]),
    ("X field fitted to 65535", [("fitLineEditTo(PosX, longestIntText);", "fitLineEditTo(PosX, \"65535\");")]),
    ("Val field fitted to an int", [("fitLineEditTo(Val, longestDoubleText);", "fitLineEditTo(Val, longestIntText);")]),
    ("line edit width without its text margins", [("const int lineEditTextMargin = 2;", "const int lineEditTextMargin = 1;")]),
    ("Scale Reset not fitted", [("    fitButtonToText(ResetScale);\n", "")]),
    ("Exp Time not fitted", [("    fitLineEditTo(ExpTimeLE, longestDoubleText);\n", "")]),
    ("Select and Clear not fitted", [("    fitButtonToText(Select);\n    fitButtonToText(Clear);\n", ""),
                                     ("        fitButtonToText(button);", "        ;")]),
    ("image window not sized for its bottom row", [("    resize(side, side);\n", "")]),
    ("bottom row narrower than its contents", [("    bottomLayout->setSizeConstraint(QLayout::SetMinimumSize);\n", "")]),
    ("bottom row taller than it needs", [("bottomRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);",
                                          "bottomRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);")]),
    ("top row narrower than its contents", [("   <property name=\"sizeConstraint\">\n    <enum>QLayout::SetMinimumSize</enum>\n   </property>\n", "")]),
    ("lines at the user's cursor", [("    QTextCursor cursor(InfoDisp->document());\n    cursor.movePosition(QTextCursor::End);\n    return cursor;",
                                     "    InfoDisp->moveCursor(QTextCursor::End);\n    return InfoDisp->textCursor();")]),
    ("new block not scrolled into view", [("    showBlock(nameBlock.position());\n", "")]),
    ("new block scrolled to the end", [("    bar->setValue(bar->value() + top.top() - view.top());", "    bar->setValue(bar->maximum());")]),
    ("plain lines keep their tabs", [("        if (isBlank(c)) {\n            if (!out.endsWith(u' '))", "        if (isBlank(c) && c == u' ') {\n            if (!out.endsWith(u' '))")]),
    ("plain lines may start with a blank", [("    if (s.isEmpty() || blank(s.front()) || (!lastMayBeBlank && blank(s.back())))", "    if (s.isEmpty())")]),
    ("plain lines with any white space", [("        if (!blank(c) && (!c.isPrint() || c.isSpace() || c == QChar::ObjectReplacementCharacter))", "        if (!blank(c) && !c.isPrint())")]),
    ("plain red line's break in red", [("    cursor.insertText(text, format);\n    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());", "    cursor.insertText(text, format);\n    cursor.insertBlock(QTextBlockFormat(), format);")]),
    ("plain red a shade off", [("putPlainLine(plainLine(line.text), QColor(0xff, 0, 0));", "putPlainLine(plainLine(line.text), QColor(0xfe, 0, 0));")]),
    ("red line without a break", [("    putHtmlLine(fontTag(\"#ff0000\") + text.toHtmlEscaped() + fontTag(\"\"));",
                                   "    putHtml(fontTag(\"#ff0000\") + text.toHtmlEscaped() + fontTag(\"\"));")]),
    ("runs of spaces in the path collapse", [("\"<span style=\\\"white-space:pre-wrap\\\">\"", "\"<span>\"")]),
    ("the last failure as the reason", [("    if (!lastFailure.failed())\n        lastFailure = LoadFailure{reason, text};", "    lastFailure = LoadFailure{reason, text};")]),
    ("no reason for an empty header text", [("        noteFailure(LoadFailure::BadHeader, \"The header text is empty\");", "        ;")]),
    ("UTF-8 line without its colon", [("    if (reason == UnknownType || reason == NameNotUtf8)", "    if (reason == UnknownType)")]),
    ("a short pixel block refused as a bad header", [("failed(LoadFailure::Truncated, \"ITEX file is shorter than its picture\", fileName);",
                                                      "failed(LoadFailure::BadHeader, \"ITEX file is shorter than its picture\", fileName);")]),
    ("itexconvert without the refusal's text", [("    LoadResult loaded = loadImgFile(input, number);\n    if (!loaded.img) {\n        *reason = loaded.failure.text;",
                                                 "    LoadResult loaded = loadImgFile(input, number);\n    if (!loaded.img) {\n        *reason = QString();")]),
    ("refusal line not red", [("lines.append({InfoLine::Refusal, \"Not loaded: \" + reason});",
                               "lines.append({InfoLine::Property, \"Not loaded: \" + reason});")]),
    ("bar not repainted after a load", [("        for (DispA* area : imgWindow.findChildren<DispA*>())\n            area->update();\n", "")]),
    ("read-out not refreshed after a load", [("    imgWindow.refreshReadOut();\n", "")]),
    ("Select does not activate the dialog", [("        fileDialog.activateWindow();\n", "")]),
    ("save dialog without a default suffix", [("    saveDialog.setDefaultSuffix(\"png\");\n", "")]),
    ("Ctrl+S with nothing loaded", [("    if (closing || !imgData || imgWindow.image.isNull())\n        return;\n    const QFileInfo info(imgData->fileName);\n    saveDialog", "    if (closing || !imgData)\n        return;\n    const QFileInfo info(imgData->fileName);\n    saveDialog")]),
    ("Exp Time not the file's", [("        setExpTime(session.exposureTime());\n", "")]),
    ("Clear keeps the Exp Time", [("    setExpTime(defaultExpTime);\n", "")]),
    ("square-pixel view not centred across", [("return QRectF(r.x() - (newW - r.width()) / 2, r.y(), newW, r.height());",
                                      "return QRectF(r.x(), r.y(), newW, r.height());")]),
    ("square-pixel view not centred down", [("return QRectF(r.x(), r.y() - (newH - r.height()) / 2, r.width(), newH);",
                                    "return QRectF(r.x(), r.y(), r.width(), newH);")]),
    ("square pixels ignore a new area size", [("if (watched == dispA && event->type() == QEvent::Resize && keepAspect) {", "if (false) {")]),
    ("square pixels grow from the old view asked for", [("setView(viewRect == keptView ? askedView : viewRect);", "setView(askedView);")]),
    ("Square pixels box unconnected", [("    connect(KeepAspect, &QCheckBox::toggled, this, &ImgDisp::setKeepAspect);\n", "")]),
    # Reader
    ("the first width wins", [("    if (hasPrefix(item, widthKey))\n", "    if (hasPrefix(item, widthKey) && *width <= 0)\n")]),
    ("the first height wins", [("    if (hasPrefix(item, heightKey))\n", "    if (hasPrefix(item, heightKey) && *height <= 0)\n")]),
    ("the larger source area wins", [("f->areaWidth = difference(c.toInt(), a.toInt());",
                                      "f->areaWidth = std::max(f->areaWidth, difference(c.toInt(), a.toInt()));")]),
    ("the larger source height wins", [("f->areaHeight = difference(d.toInt(), b.toInt());",
                                        "f->areaHeight = std::max(f->areaHeight, difference(d.toInt(), b.toInt()));")]),
    ("pixels read through an open of their own", [("    if ((!file.isOpen() || openedPath != fileName) && !openFile(fileName)) {",
                                                   "    if (!openFile(fileName)) {")]),
    ("ITEX file read through a buffer", [("    if (!openRegularFile(&file, path, true))\n        return false;\n    openedPath = path;",
                                          "    if (!openRegularFile(&file, path))\n        return false;\n    openedPath = path;")]),
    ("pixel block that cannot be had, silently", [("        if (!pixels) {\n            noteFailure(LoadFailure::NoMemory, \"Not enough memory for the picture\");\n            failed(LoadFailure::NoMemory, \"Can not open ITEX file\", fileName);",
                                                    "        if (!pixels) {\n            noteFailure(LoadFailure::NoMemory, \"Not enough memory for the picture\");")]),
    # The table of formats and the pictures of a file
    ("formats asked first to last", [("for (auto format = formats.rbegin(); format != formats.rend(); ++format) {",
                                      "for (auto format = formats.begin(); format != formats.end(); ++format) {")]),
    ("the last format that recognises the bytes wins", [("            found = &*format;", "            if (!found)\n                found = &*format;")]),
    ("the start read for the built-in probes only", [("        length = std::max(length, format.probeBytes);", "        length = std::max(length, 2);")]),
    ("dialog filters not from the table", [("fileDialog.setNameFilters(imageNameFilters() << \"Any file (* *.*)\");",
                                            "fileDialog.setNameFilters({\"Img file (*.img *.his)\", \"Tiff file (*.tif *.tiff)\", \"Any file (* *.*)\"});")]),
    ("stepping through the ITEX suffixes only", [("        if (format.series && format.hasSuffix(name))", "        if (format.type == 0 && format.hasSuffix(name))")]),
    ("stepping through every format", [("        if (format.series && format.hasSuffix(name))", "        if (format.hasSuffix(name))")]),
    ("info writer's type not from the table", [("{\"type\", format ? format->name : QString()},", "{\"type\", \"ITEX\"},")]),
    ("reader without its type code", [("    img->typeCode = type;\n", "")]),
    ("any picture number loads", [("    if (number < 0 || number >= pictureCount()) {", "    if (number < 0) {")]),
    ("itexinfo opens a file again for its type", [("    LoadResult loaded = loadImgFile(path, start);", "    LoadResult loaded = loadImgFile(path);")]),
    ("file mode without zero fill", [("        std::memset(reinterpret_cast<char*>(rowRaw) + got, 0, size_t(bytes - got));\n", "")]),
    # Helpers and tokenizer
    ("withSuffix relative for relative input", [("    const QString name = info.completeBaseName() + \".\" + suffix;\n    return QFileInfo(QDir(info.absolutePath()), name).absoluteFilePath();",
                                                 "    const QString name = info.completeBaseName() + \".\" + suffix;\n    return QFileInfo(QDir(info.path()), name).filePath();")]),
    ("withTag relative for relative input", [("+ tag + \".\" + info.suffix();\n    return QFileInfo(QDir(info.absolutePath()), name).absoluteFilePath();",
                                              "+ tag + \".\" + info.suffix();\n    return QFileInfo(QDir(info.path()), name).filePath();")]),
    ("unclosed-quote message without leading white space", [("item is started from quote but not ended by quote\").arg(line);",
                                                            "item is started from quote but not ended by quote\").arg(line.mid(c));")]),
    ("end-quote message trimmed", [("item is started from not quote but ended by quote\").arg(line);",
                                   "item is started from not quote but ended by quote\").arg(line.trimmed());")]),
    # Histogram and data window
    ("histogram merge drops the fourth table", [(" + t[v + 3 * valueCount];", ";")]),
    ("histogram tables not cleared after a merge", [("            std::fill(tables.begin(), tables.end(), 0);", "            ;")]),
    ("histogram merge overwrites the counts", [("c[v] = countsWritten ? c[v] + t[v] : t[v];", "c[v] = t[v];")]),
    ("histogram merges only at block ends", [("std::min({count, start + block, stretchEnd, start + mergeWords - sinceMerge})",
                                              "std::min({count, start + block, stretchEnd})")]),
    ("histogram forced four tables counts in one", [("                useFour = testHooks.tables == 4;", "                useFour = false;")]),
    ("histogram never finds runs common", [("    return equal * 8 > n;", "    return false;")]),
    ("histogram end pass drops the fourth table", [("            c += t[v + n] + t[v + 2 * n] + t[v + 3 * n];",
                                                    "            c += t[v + n] + t[v + 2 * n];")]),
    ("histogram end pass squares in 32 bits", [("        squares += quint64(c) * (v * v);", "        squares += c * (v * v);")]),
    ("histogram end pass after several additions", [("        if (last && !countsWritten) {", "        if (last) {")]),
    ("histogram first addition onto uncleared counts", [("c[v] = countsWritten ? c[v] + t[v] : t[v];", "c[v] = c[v] + t[v];")]),
    ("histogram lowest value the start of its group of eight", [("    while (!c[lo])\n        ++lo;\n    int hi", "    int hi")]),
    ("histogram highest value short of its group's end", [("    hi += 7;\n", "    hi += 3;\n")]),
    ("linear table by runs stops short of the range's end", [("        fillSpan(*this, lo, hi, table);\n        return;",
                                                              "        fillSpan(*this, lo, hi - 1, table);\n        return;")]),
    ("render's table by runs without the range's first word", [("            scale.fillTable(lo, hi, t);", "            scale.fillTable(lo + 1, hi, t);")]),
    ("histogram four tables drop the words after the last four", [("    for (; i < to; ++i)\n        ++t0[words[i]];\n}", "}")]),
    ("itexinfo stats with the sample spread", [("        stdDev = r.populationStdDev;", "        stdDev = r.stdDev;")]),
    ("percentiles asked without the histogram", [("        const PixelStats stats(img, PixelStats::Percentiles);",
                                                  "        const PixelStats stats(img);")]),
    ("png16 always stored", [("    return packed * 100 > sample.size() * 97 ? Choice::Stored : Choice::Compressed;",
                              "    return Choice::Stored;")]),
    ("png16 never stored", [("    return packed * 100 > sample.size() * 97 ? Choice::Stored : Choice::Compressed;",
                             "    return Choice::Compressed;")]),
    ("png16 at the png8 level", [("WordPng::encode(picture, WordPng::choose(picture), &why)",
                                  "WordPng::encode(picture, WordPng::Choice::Compressed, &why)")]),
    ("percentile one value above", [("            return v;\n    }\n    return maxValue;",
                                     "            return v + 1;\n    }\n    return maxValue;")]),
    ("percentile rank strictly above", [("cumulative * quint64(whole) >= need * pixels", "cumulative * quint64(whole) > need * pixels")]),
    ("saturated count of 65534", [(".arg(h.counts[Histogram::saturated])", ".arg(h.counts[Histogram::saturated - 1])")]),
    ("99.9 % up to the 99.9th percentile", [("{5, 9995}", "{5, 9990}")]),
    ("histogram line drags the other end", [("    if (upper)\n        bar->setFractions(bar->lowerFrac, f);",
                                             "    if (!upper)\n        bar->setFractions(bar->lowerFrac, f);")]),
    ("remembered percentile ignores Fix", [("if (chosen == DataRange || !bar || bar->endsFixed())", "if (chosen == DataRange || !bar)")]),
    ("histogram counted on every load", [("    img = image;\n    Hist->forgetPicture();", "    img = image;\n    if (img && img->loaded)\n        img->histogram();\n    Hist->forgetPicture();")]),
    ("saturation mask bits from the left", [("const uchar firstBits = uchar(0xFFu << (from & 7));", "const uchar firstBits = uchar(0xFFu >> (from & 7));")]),
    ("sampled marks one column off", [("out[i] = (marked[col >> 3] >> (col & 7)) & 1", "out[i] = (marked[(col + 1) >> 3] >> ((col + 1) & 7)) & 1")]),
    ("sampled marks ignored zoomed in beyond 50 x", [("const uchar* marked = marks.isNull() ? nullptr", "const uchar* marked = marks.isNull() || m11 < 0.02 ? nullptr")]),
    ("sampled marks ignored zoomed out", [("const uchar* marked = marks.isNull() ? nullptr", "const uchar* marked = marks.isNull() || m11 > 1.5 ? nullptr")]),
    ("sampled marks from the row below", [("marks.constScanLine(sourceRow)", "marks.constScanLine(std::min(sourceRow + 1, marks.height() - 1))")]),
    ("marked span found by its first byte only", [("    if (b0 == b1)\n        return row[b0] & head & tail;", "    if (true)\n        return row[b0] & head;")]),
    ("marks not drawn where Qt draws the picture", [("                QPainter m(&drawn);\n                if (own)\n                    drawOverlay(&m, QSizeF(size));\n                else\n                    m.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), overlay, viewRect, Qt::AutoColor);", "")]),
    ("Full keeps the zoom for the next frame", [("    zoomedIn = false;\n    showWhole = false;\n    if (histogram", "    showWhole = false;\n    if (histogram")]),
    # Measurements
    ("rectangle sum in 32 bits", [("    r.sum = quint64(sum);", "    r.sum = quint32(sum);")]),
    ("rectangle deviation divides by the count", [("(n * (n - 1))", "(n * n)")]),
    ("centroid column without the rectangle's left edge", [("sumX += Wide(k) + Wide(quint64(column0 + done)) * s;", "sumX += Wide(k) + Wide(quint64(done)) * s;")]),
    ("rectangle not clipped to the picture", [("std::max(a.y(), here.y())))\n                            .intersected(QRect(QPoint(0, 0), image.size()));",
                                              "std::max(a.y(), here.y())));")]),
    ("profile rounds to the nearest pixel corner", [("out << QPoint(int(std::floor(a.x() + t * dx)), int(std::floor(a.y() + t * dy)));",
                                                     "out << QPoint(int(std::round(a.x() + t * dx)), int(std::round(a.y() + t * dy)));")]),
    ("profile with a sample past the end", [("const qint64 samples = qint64(std::floor(length)) + 1;", "const qint64 samples = qint64(std::ceil(length)) + 1;")]),
    ("cut text columns swapped", [("what(plot == RowCut ? 0 : 1)}, {at, plot->values()});", "what(plot == RowCut ? 0 : 1)}, {plot->values(), at});")]),
    ("numbers with 15 digits", [("return QString::number(v, 'g', 17);", "return QString::number(v, 'g', 15);")]),
    ("histogram text without the largest value", [("    for (int v = h.minValue; v <= h.maxValue; ++v) {\n        values << h.binValue(v);",
                                                   "    for (int v = h.minValue; v < h.maxValue; ++v) {\n        values << h.binValue(v);")]),
    ("statistics not measured again for a new frame", [("    updateProfile();\n    updateStatistics();\n    updateBand();\n}\n\nconst MeasureMarks& MeasurePanel::marks",
                                                        "    updateProfile();\n    updateBand();\n}\n\nconst MeasureMarks& MeasurePanel::marks")]),
    # The marks as one value of the display, the plots' operations, the bar's window, the range scan's places
    ("range scan keeps four places whatever the pool", [("const int places = WorkerPool::mostPieces();", "const int places = 4;")]),
    ("pool's most pieces always as built", [("    return mostPiecesNow;\n}", "    return builtMostPieces;\n}")]),
    ("remembered percentile announced as a change", [("        bar->setWindow(lower, upper);", "        bar->setFractions(lower, upper);")]),
    ("bar's window keeps its upper end", [("    upperFrac = upper;\n    showWindowValues();", "    showWindowValues();")]),
    ("new picture keeps the range of the one before", [("    if (!zoomedIn)\n        showWhole = true;", "")]),
    ("cut drawn without its marker", [("RowCut->setCurve(row, lo, hi, c.x());", "RowCut->setCurve(row, lo, hi);")]),
    ("curve keeps the value axis before", [("    rangeLo = lo;\n    rangeHi = hi;\n    markerX = at;", "    markerX = at;")]),
    ("marks differ only by being pinned", [("if (pinned != other.pinned || crossAt != other.crossAt)", "if (pinned != other.pinned)")]),
    ("panel deaf to a changed rectangle", [("    if (changed & MeasureMarks::Rectangle)\n        updateStatistics();", "")]),
    ("marks announced before the mark's own signal", [
        ("    currentMarks = next;\n    if (changed & MeasureMarks::Cross",
         "    currentMarks = next;\n    emit marksChanged(currentMarks, changed);\n    if (changed & MeasureMarks::Cross"),
        ("        emit rectangleChanged(currentMarks.rectangle());\n    emit marksChanged(currentMarks, changed);",
         "        emit rectangleChanged(currentMarks.rectangle());")]),
    ("rectangle emptied beside the picture unannounced", [("            next.setBand(r);\n        changeMarks(next);",
                                                           "            next.setBand(r);\n        if (!r.isEmpty())\n            changeMarks(next);")]),
    ("cleared marks name no part", [("const MeasureMarks::Parts changed = MeasureMarks().differences(currentMarks);",
                                     "const MeasureMarks::Parts changed;")]),
    # Opening files
    ("natural order compares digit runs as text", [("        if (a[i].isDigit() && b[j].isDigit()) {", "        if (false && a[i].isDigit() && b[j].isDigit()) {")]),
    ("natural order case-sensitive", [("        const QChar foldedA = a[i].toCaseFolded();\n        const QChar foldedB = b[j].toCaseFolded();",
                                       "        const QChar foldedA = a[i];\n        const QChar foldedB = b[j];")]),
    ("neighbouring frame of any suffix", [("        if (!isFrameName(entry))\n            continue;\n", "")]),
    ("kept folder listing without the folder's time", [("if (kept.folder == folder && kept.stamp == stamp) {", "if (kept.folder == folder) {")]),
    ("folder listing kept however recent its change", [("if (stamp.valid && !linked && settledBefore(stamp, now)) {", "if (stamp.valid && !linked) {")]),
    ("kept folder listing trusted for a name gone", [("            if (QFileInfo(dir.filePath(next)).isFile() || nameNotValidUtf8(dir.filePath(next)))\n                return dir.filePath(next);", "            return dir.filePath(next);")]),
    ("folder listing kept with links", [("        linked = linked || info.isSymLink();\n", "")]),
    ("Page Down past the last frame re-opens it", [("return best.isEmpty() ? QString() : dir.filePath(best);", "return best.isEmpty() ? path : dir.filePath(best);")]),
    ("unknown option exits with status 1", [("        return 2;\n    }\n    // Qt's own", "        return 1;\n    }\n    // Qt's own")]),
    ("file argument against the program's folder", [("files->append(QFileInfo(name).absoluteFilePath());",
                                                      "files->append(QFileInfo(QCoreApplication::applicationDirPath() + \"/\" + name).absoluteFilePath());")]),
    ("file arguments in reverse order", [("files->append(QFileInfo(name).absoluteFilePath());", "files->prepend(QFileInfo(name).absoluteFilePath());")]),
    ("drag without local files taken", [("if (files.isEmpty() || action == Qt::IgnoreAction) {", "if (action == Qt::IgnoreAction) {")]),
    ("a drag offering only a move taken as a copy", [("(possible & Qt::LinkAction ? Qt::LinkAction : Qt::IgnoreAction)",
                                                      "(possible & Qt::LinkAction ? Qt::LinkAction : Qt::CopyAction)")]),
    ("a drag offering a move taken as a copy", [("possible & Qt::CopyAction ? Qt::CopyAction :",
                                                 "possible & (Qt::CopyAction | Qt::MoveAction) ? Qt::CopyAction :")]),
    ("drops only on the window itself", [("QWidget* window = static_cast<QWidget*>(watched)->window();", "QWidget* window = static_cast<QWidget*>(watched);")]),
    ("Watch reloads without the quiet time", [("settleTimer.setInterval(settleTime);", "settleTimer.setInterval(0);")]),
    ("Watch on the file alone", [("    watcher.addPath(info.absolutePath());\n", "")]),
    ("watcher set while Watch is off", [("    if (!active || path.isEmpty())\n        return;\n    // The folder", "    if (path.isEmpty())\n        return;\n    // The folder")]),
    ("timer started while Watch is off", [("    path = file;\n    seen = stampNow();\n    settleTimer.stop();", "    path = file;\n    seen = stampNow();\n    settleTimer.start();")]),
    ("key repeats queued, not merged", [("    const bool queued = pendingStep != 0;", "    const bool queued = false;"),
                                        ("        [this] {\n            const int step = pendingStep;", "        [this, direction] {\n            const int step = direction;")]),
    ("dialog not moved to the folder on view", [("    if (fileDialog.directory().absolutePath() != folder)\n        fileDialog.setDirectory(folder);",
                                                 "    if (false)\n        fileDialog.setDirectory(folder);")]),
    ("F5 resets the view", [("    choose(path);\n    stepPicture = 0;\n}\n\nvoid SelectAImgFile::watchedFileSettled",
                             "    imgWindow.resetScale();\n    choose(path);\n    stepPicture = 0;\n}\n\nvoid SelectAImgFile::watchedFileSettled")]),
    ("Watch forgets what it last read", [("    seen = now;\n    // A file that is gone", "    // A file that is gone")]),
    ("Watch reports a deleted file", [("    if (!now.exists)\n        return;\n    emit settled(path);", "    emit settled(path);")]),
    # The command-line programs
    ("output named after the first dot", [('QString name = info.completeBaseName();', 'QString name = info.baseName();')]),
    ("final progress line never shown", [("    if (progress)\n        progress(count);\n}", "}")]),
    ("final progress line not ended", [("            std::fputc('\\n', stderr);", "            ;")]),
    # Provenance chunks
    ("Grey Window's upper end at the lower fraction", [("return scale.minV + (scale.maxV - scale.minV) * scale.upperFrac;",
                                                        "return scale.minV + (scale.maxV - scale.minV) * scale.lowerFrac;")]),
    ("Grey Window's lower end not from the scale's start", [("return scale.minV + (scale.maxV - scale.minV) * scale.lowerFrac;",
                                                              "return (scale.maxV - scale.minV) * scale.lowerFrac;")]),
    ("Grey Window's ends swapped", [("pair(windowLow(), windowHigh())", "pair(windowHigh(), windowLow())")]),
    # Contrast buttons
    ("99 % and 95 % buttons at twice their share", [("{{0, 10000}, {5, 9995}, {50, 9950}, {250, 9750}}",
                                                    "{{0, 10000}, {5, 9995}, {100, 9900}, {500, 9500}}")]),
    ("a window on one value left without width", [("    if (pHi <= pLo) {", "    if (pHi < pLo) {")]),
    ("a window on the top value pushed above the data", [("        else\n            pLo = pHi - 1;", "        else\n            pHi = pLo + 1;")]),
    ("natural order by the digit runs' whole lengths", [("            if (endA - startA != endB - startB)\n                return sign((endA - startA) - (endB - startB));",
                                                          "            if (endA - i != endB - j)\n                return sign((endA - i) - (endB - j));")]),
    # Lengths and ranks near whole numbers
    ("profile samples up to the rounded length", [("const qint64 samples = qint64(std::floor(length)) + 1;",
                                                   "const qint64 samples = qint64(std::round(length)) + 1;")]),
    ("percentile rank within a millionth taken as whole", [("std::abs(q - whole) <= 4 * std::numeric_limits<double>::epsilon() * q",
                                                            "std::abs(q - whole) <= 1e-6")]),
    ("percentile rank rounded", [("qint64(nearWhole ? whole : std::ceil(q))", "qint64(nearWhole ? whole : std::round(q))")]),
    # Rows left for later
    ("rows drawn miss the last target row", [("for (int row = g.top; row <= g.bottom; ++row)", "for (int row = g.top; row < g.bottom; ++row)")]),
    ("rows Qt reads cut at the top", [("std::floor(n.top()) - 1)", "std::floor(n.top()) + 1)")]),
    ("rows Qt reads cut at the bottom", [("std::ceil(n.top() + n.height()) + 1)", "std::ceil(n.top() + n.height()) - 2)")]),
    ("finish skips the top row", [("    left = h;\n    next = 0;", "    left = h;\n    next = 1;")]),
    ("rows left written into another picture", [("return left > 0 && !picture.isNull() && picture.constBits() == block && picture.width() == width", "return left > 0 && !picture.isNull() && picture.width() == width")]),
    ("Qt draws rows not rendered", [("            if (pending)\n                session->renderRows(own ? pictureRowsDrawn(pixels, image.size(), viewRect)\n                                        : pictureRowsReached(image.size(), viewRect));\n", "")]),
    ("a picture with rows left sampled from its old bytes", [("                && (rowsPending() ? drawSampledLikeQt(&drawn, image.size(), session->rowsLeftWords(),\n                                                      session->rowsLeftLevels(), viewRect, overlay, lut)",
                                                              "                && (rowsPending() ? drawSampledLikeQt(&drawn, image, viewRect, overlay, lut)")]),
    # Qt's drawing checked once a process against the display's own
    ("the fence's fallback never taken", [("const bool own = !image.isNull() && samplingLikeQtHolds();",
                                           "const bool own = !image.isNull() && (samplingLikeQtHolds() || true);")]),
    ("the fence compares nothing", [("    const QSize area(53, 37);\n    const QImage picture = checkPicture(QSize(61, 47));",
                                     "    return true;\n    const QSize area(53, 37);\n    const QImage picture = checkPicture(QSize(61, 47));")]),
    ("the fence's result ignored", [("checked = drawsLikeQt() ? Check::Holds : Check::Differs;", "checked = (drawsLikeQt(), Check::Holds);")]),
    ("the fence always falls back", [("checked = drawsLikeQt() ? Check::Holds : Check::Differs;", "checked = Check::Differs;")]),
    ("the fence checks at every drawing", [("    if (checked == Check::NotYet) {\n        checked = drawsLikeQt()",
                                            "    if (true) {\n        checked = drawsLikeQt()")]),
    ("the fence leaves out the marks over Qt's copy", [("        if (drawMarksUnscaledLikeQt(&mine, marks, view) && mine != drawnByQt(area, picture, view, marks))",
                                                         "        if (false && drawMarksUnscaledLikeQt(&mine, marks, view) && mine != drawnByQt(area, picture, view, marks))")]),
    ("after the fence falls back, marks still set over Qt's copy", [("!(own && drawMarksUnscaledLikeQt(&drawn, overlay, viewRect))",
                                                                      "!drawMarksUnscaledLikeQt(&drawn, overlay, viewRect)")]),
    ("after the fence falls back, the marks clipped near themselves", [("                if (own)\n                    drawOverlay(&m, QSizeF(size));",
                                                                        "                if (true)\n                    drawOverlay(&m, QSizeF(size));")]),
    ("after the fence falls back, rows left still sampled from the words", [("            || (own && finite\n                && (rowsPending()", "            || ((own || pending) && finite\n                && (rowsPending()")]),
    ("words sampled without the table", [("uchar level(const quint16* row, int column) const { return table[row[column]]; }", "uchar level(const quint16* row, int column) const { return uchar(row[column] >> 8); }")]),
    ("rows left never finished after a pause", [("connect(&finishLater, &QTimer::timeout, this, &ImgDisp::finishSome);", "")]),
    ("rows left finished in one piece only", [("        finishLater.start(0);", "        ;")]),
    # The bar's fields, the grey window shown, titles and closing
    ("typed text not a number applied", [("    if (!NumberValidator::read(text, &v)) {\n        field->setText(inUse);",
                                          "    if (!NumberValidator::read(text, &v) && false) {\n        field->setText(inUse);")]),
    ("typed number read in the user's locale", [("const double v = QLocale::c().toDouble(text, &ok);", "const double v = QLocale().toDouble(text, &ok);")]),
    ("letters typed into a number field", [("        if (!typesIntoNumber(key))\n            return true;\n", "")]),
    ("field kept after Enter", [("            applyField(field, field == CMinLE ? &minV : &maxV);\n            leaveField();", "            applyField(field, field == CMinLE ? &minV : &maxV);")]),
    ("Escape keeps what was typed", [("            field->setText(QString::number(field == CMinLE ? minV : maxV, 'g', 6));\n", "")]),
    ("not a number left by a click kept", [("        if (applying && !field->hasAcceptableInput())", "        if (false)")]),
    ("a click on the picture leaves the focus", [("    dispA->setFocusPolicy(Qt::ClickFocus);", "")]),
    ("a click on the bar leaves the focus", [("    setFocusPolicy(Qt::ClickFocus);\n", "")]),
    ("window fields not moved by a drag", [("        *activeFrac = fractionAt(mouseC.y);\n        showWindowValues();", "        *activeFrac = fractionAt(mouseC.y);")]),
    ("window fields not moved by a typed end", [("    unmarkField(field);\n    showWindowValues();", "    unmarkField(field);")]),
    ("no contrast keys in the data window", [("        connect(new QShortcut(QKeySequence(keys[choice]), this), &QShortcut::activated, this,\n                [this, choice] { applyContrast(choice); });", "        ;")]),
    ("contrast button not checked", [("    buttons[chosen]->setChecked(true);\n", "")]),
    ("contrast not named in the image window", [("        bar->CContrastLbl->setText(buttons[chosen]->text());", "        ;")]),
    ("titles kept after Clear", [("        fileWatch.setFile(QString());\n        nameWindows();", "        fileWatch.setFile(QString());")]),
    ("titles with the whole path", [("return frame ? QFileInfo(frame->fileName).fileName() : QString();", "return frame ? frame->fileName : QString();")]),
    ("path field keeps a refused path", [("        showFile(fileOnView());\n", "")]),
    ("path field Enter opens nothing", [("            choose(FilePath->text());", "            ;")]),
    ("dialog opens at the file picked last", [("            fileDialog.selectFile(onView);", "            ;")]),
    ("typed end applied while closing", [("void ColorBar::applyField(QLineEdit* field, double* end)\n{\n    if (!applying)\n        return;",
                                          "void ColorBar::applyField(QLineEdit* field, double* end)\n{")]),
    ("load while closing", [("    if (closing)\n        return;\n    lastChoice = fname;", "    lastChoice = fname;")]),
    ("save dialog heard while closing", [("    disconnect(&saveDialog, nullptr, this, nullptr);\n", "")]),
    ("save while closing", [("if (closing || !imgData || imgWindow.image.isNull())\n        return;\n    const QFileInfo info(imgData->fileName);\n    saveDialog", "if (!imgData || imgWindow.image.isNull())\n        return;\n    const QFileInfo info(imgData->fileName);\n    saveDialog")]),
    ("closing not begun when the event loop ends", [("    beginClosing();\n    // The session, destroyed", "    // The session, destroyed"),
                                                    ("    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &SelectAImgFile::beginClosing);\n", "")]),
    ("closing not begun when quitting", [("    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())\n        beginClosing();\n", "")]),
    ("closing never begun", [("    beginClosing();\n    // The session, destroyed", "    // The session, destroyed"),
                             ("    SelImgFile->beginClosing();\n", ""),
                             ("    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &SelectAImgFile::beginClosing);\n", ""),
                             ("    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())\n        beginClosing();\n", "")]),
    ("Clear leaves the rows for later", [("    // The picture stays on view without its data.\n    finishPicture();",
                                          "    // The picture stays on view without its data.")]),
    ("Clear drops the rows left", [("    // The picture stays on view without its data.\n    finishPicture();",
                                    "    // The picture stays on view without its data.\n    rows.drop();")]),
    # The image session
    ("rows left tied to the picture's cache key", [("    return left > 0 && !picture.isNull() && picture.constBits() == block && picture.width() == width",
                                                    "    return left > 0 && !picture.isNull() && picture.cacheKey() == key && picture.width() == width"),
                                                   ("    const uchar* block = nullptr; // the picture's pixels, as the last write into it left them",
                                                    "    const uchar* block = nullptr; // the picture's pixels, as the last write into it left them\n    mutable qint64 key = 0;"),
                                                   ("    left -= int(rows.size());\n    block = picture->constBits();",
                                                    "    left -= int(rows.size());\n    block = picture->constBits();\n    key = picture->cacheKey();"),
                                                   ("    // Detached now, so that the block is the picture's own.\n    block = picture->bits();",
                                                    "    // Detached now, so that the block is the picture's own.\n    block = picture->bits();\n    key = picture->cacheKey();"),
                                                   ("        r = end;\n    }\n    block = picture->constBits();", "        r = end;\n    }\n    block = picture->constBits();\n    key = picture->cacheKey();")]),
    ("a new frame's rows left keep the old levels", [("    if (newFrame)\n        rows.blankRowsLeft(&picture);\n", "")]),
    ("a refused load drops the rows left", [("    LoadResult loaded = loadImgFile(path, picture, frame);", "    rows.drop();\n    LoadResult loaded = loadImgFile(path, picture, frame);")]),
    ("a refused load announces a scale", [("        reason = why;\n        // A refused file", "        reason = why;\n        emit scaleChanged(0, 1, 0, 1);\n        // A refused file")]),
    ("the refusal said twice", [("        awaitNextFrame();\n        emit refused(path, reason);\n", "        awaitNextFrame();\n        emit refused(path, reason);\n        emit refused(path, reason);\n")]),
    ("a render through the same scale announces it", [("    if (!same)\n        emit scaleChanged(", "    if (same || !same)\n        emit scaleChanged(")]),
    ("the frame left after it is deleted", [("    if (frame)\n        emit frameLeaving();\n    delete frame;\n    frame = img;", "    delete frame;\n    if (frame)\n        emit frameLeaving();\n    frame = img;")]),
    ("a new frame announced before its picture", [("    emit frameArriving(frame);\n    renderFrame(true);\n    rereadAxes();\n", "    emit frameArriving(frame);\n    emit frameChanged(frameSize());\n    renderFrame(true);\n    rereadAxes();\n")]),
    ("Clear frees the data before the picture is finished", [("    // The picture stays on view without its data.\n    finishPicture();\n    delete frame;\n    frame = nullptr;",
                                                               "    delete frame;\n    frame = nullptr;\n    // The picture stays on view without its data.\n    finishPicture();")]),
    # The frame on view lending its block
    ("a series frame takes fresh memory", [("loadImgFile(path, picture, frame)", "loadImgFile(path, picture)")]),
    ("block taken before the size check", [("    if (file.size() - dataOffset < words * 2) {",
                                            "    if (wordDonor)\n        wordDonor->handOverWords(words, int(dataOffset % 4096));\n    if (file.size() - dataOffset < words * 2) {")]),
    ("handed-over block kept by the donor", [("        *words = nullptr;\n        loaded = false;", "        loaded = false;")]),
    ("block handed to a frame of another size", [("it->second != bigBlockBytes(count)", "it->second < bigBlockBytes(count)")]),
    ("line buffers before the size check", [("    wordDonor = donor != this ? donor : nullptr;\n    const bool read = readData();",
                                             "    if (!makeLineBuffers()) {\n        failed(\"Can not open ImgData\", fileName);\n        return false;\n    }\n    wordDonor = donor != this ? donor : nullptr;\n    const bool read = readData();")]),
    # Outputs written whole, names taken literally
    ("a write cut short taken as whole", [("        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);\n        if (n <= 0) {",
                                           "        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);\n        if (n <= 0 || true) {\n            if (n >= 0)\n                break;")]),
    ("the last flush not checked", [("file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)", "file.open(QIODevice::WriteOnly)"),
                                    ("    if (!file.flush() || file.error() != QFileDevice::NoError) {", "    if (false) {")]),
    ("a link at the output name written through", [("    if (!(exists && S_ISLNK(entry.st_mode))) {", "    if (true) {")]),
    ("the writer looks through links", [("    const bool exists = !path.isEmpty() && ::lstat(native.constData(), &entry) == 0;",
                                         "    const bool exists = !path.isEmpty() && ::stat(native.constData(), &entry) == 0;")]),
    ("a link leading nowhere is no output", [("    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &entry) == 0;",
                                              "    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &entry) == 0;"),
                                             ("    if (exists && existing == Existing::Refuse) {", "    if (exists && existing == Existing::Refuse && !S_ISLNK(entry.st_mode)) {")]),
    ("output names compared as written", [("    QString folder = QDir(info.absolutePath()).canonicalPath();", "    QString folder;")]),
    ("an output that is an input converted", [("        if (input == job.file)\n            job.reason", "        if (false)\n            job.reason"),
                                              ("        else if (input >= 0)\n            job.reason", "        else if (false)\n            job.reason")]),
    ("an input known by its name only", [("    return files.value({quint64(info.st_dev), quint64(info.st_ino)}, -1);", "    return -1;")]),
    ("the view saved over the file on view", [("    if (!exportInfo.sourcePath.isEmpty() && outputIsInput(fname, exportInfo.sourcePath)) {",
                                               "    if (false) {")]),
    ("the CSV saved over the file on view", [("    else if (img && outputIsInput(path, img->fileName))", "    else if (false)")]),
    ("a failed save not shown in the main window", [("    connect(SelImgFile, &SelectAImgFile::saveFailed, this, &Body::saveFailed);\n", "")]),
    ("the panel's failed save not passed on", [("    connect(measurePanel, &MeasurePanel::saveFailed, this, &SelectAImgFile::saveFailed);\n", "")]),
    # Options of the programs
    ("viewer builds its QApplication before --help", [("    if (answerHelpOrVersion(argc, argv, \"itexviewer\", ITEX_VERSION) == 0)", "    if (false)")]),
    ("early --help parsed with compacted short options", [("    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);\n", "")]),
    ("inverted --limits taken", [("        if (!(converter.low < converter.high))", "        if (false)")]),
    ("--limits/--percentile taken with a format that keeps the words", [("    if (!converter.isScaled()) {", "    if (false) {")]),
    ("itexinfo --json writes nothing for a refused file", [("            if (writer.json) {\n                const QByteArray refusal", "            if (false) {\n                const QByteArray refusal")]),
    ("itexinfo --json keeps the header listing lines", [("propertyLines.remove(0, qMin(propertyLines.size(), 1 + itex->listedWords.size()));", "propertyLines.remove(0, 0);")]),
    ("itexinfo --json word labels one off", [("{\"label\", ImgDataITEX::wordLabel(i + 1)},", "{\"label\", ImgDataITEX::wordLabel(i)},")]),
    # The main window's listing
    ("plain lines in one growing block", [("    cursor.insertText(text, format);\n    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());",
                                           "    cursor.insertText(text, format);\n    cursor.insertText(QString(QChar::LineSeparator), QTextCharFormat());")]),
    ("HTML lines in one growing block", [("    cursor.insertHtml(text);\n    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());", "    cursor.insertHtml(text + \"<br>\\n\");")]),
    ("listings never dropped", [("    while (lines > keptLines) {", "    while (false) {")]),
    ("dropped listings counted per drop", [("    droppedListings += dropped;", "    droppedListings = dropped;")]),
    ("listings dropped by a line too few", [("            next = next.next();\n            ++count;", "            next = next.next();")]),
    ("no note at the end of a folder", [("    else\n        folderEndNote->showFor(", "    else if (false)\n        folderEndNote->showFor(")]),
    ("folder-end note never hidden", [("    hideLater.start(milliseconds);\n", "")]),
    ("folder-end note reloads the frame", [("    else\n        folderEndNote->showFor(", "    else if ((choose(from), true))\n        folderEndNote->showFor(")]),
    ("folder-end note kept over the next frame", [("    connect(this, &SelectAImgFile::imageLoaded, folderEndNote, &QWidget::hide);\n", "")]),
    # Windows on the screen
    ("windows moved but not shrunk", [("frame.size().boundedTo(area.size()).expandedTo(minimum)", "frame.size().expandedTo(minimum)")]),
    ("no frame reckoned before the first window is on screen", [("    return QMargins(6, 32, 6, 6);", "    return QMargins();")]),
    ("image window placed by nobody", [("    placement.watch(&imgWindow, [this] { return imgWindowPlace(); });\n", "")]),
    ("data window never left of the image window", [("    if (next.left() - frame.width() >= area.left())\n        return QPoint(next.left() - frame.width(), next.top());\n", "")]),
    ("bottom row never stacked", [("    const bool sideBySide = oneRow <= width() - margins.left() - margins.right();", "    const bool sideBySide = true;")]),
    # The view of a new frame, the read-out at the drawn pixel, keyboard zoom and pan, the zoom shown
    ("a frame of another size keeps the view", [("    if (!viewInitialised || image.size() != before) {", "    if (!viewInitialised) {")]),
    ("a frame of the same size resets the view", [("    if (!viewInitialised || image.size() != before) {", "    if (true) {")]),
    ("after an empty picture the view is kept", [("    viewedSize = image.size();\n    if (qint64(image.width()) * image.height() <= 0)\n        return;",
                                                  "    if (qint64(image.width()) * image.height() <= 0)\n        return;\n    viewedSize = image.size();")]),
    ("read-out at the screen pixel's corner", [("    bool shown = false;\n    return pixelShownAt(px, py, &shown);",
                                                "    return QPoint(truncated(chCoord->pixelToDataX(px)), truncated(chCoord->pixelToDataY(py)));")]),
    ("read-out by the exact mapping, not the sampling", [("    return inside(QPoint(g.sampledColumn(k, at.x() - g.spans[k].x0, fixed), fixed ? row : -1 - row));",
                                                          "    return inside(QPoint(int(std::floor(view.x() + (at.x() + 0.5) * view.width() / w)), int(std::floor(view.y() + (at.y() + 0.5) * view.height() / h))));")]),
    ("read-out steps doubles as fixed point", [("        if (fixed) {\n            const qint64 fdx", "        if (true) {\n            const qint64 fdx")]),
    ("read-out at 1:1 truncates the offset", [("at.x() - qRound(-(sr.x() - r.x())), at.y() - qRound(-(sr.y() - r.y()))",
                                               "at.x() + int(sr.x() - r.x()), at.y() + int(sr.y() - r.y())")]),
    ("read-out of one picture pixel over the whole area", [("        if (!bounded || at.x() < qRound(r.left()) || at.x() >= qRound(r.right()) || at.y() < qRound(r.top())\n            || at.y() >= qRound(r.bottom()))\n            return false;\n        return inside(QPoint(qFloor(sr.left()), qFloor(sr.top())));",
                                                            "        return inside(QPoint(qFloor(sr.left()), qFloor(sr.top())));")]),
    ("read-out beside the picture shows the position", [("    if (ix < 0 || iy < 0 || ix >= image.width() || iy >= image.height()) {\n        PosX->clear();",
                                                         "    if (false) {\n        PosX->clear();")]),
    ("value 0 beside the picture", [("    else\n        imgWindow.Val->clear();", "    else\n        imgWindow.setVal(0);")]),
    ("a load re-derives the mapping from the view", [("    // From the view alone: the mapping the next wheel step or release uses stays as the last event left it.\n",
                                                      "    const_cast<ImgDisp*>(this)->setDataRangeFromView();\n")]),
    ("keys leave the read-out", [("        action();\n        reportCursor();", "        action();")]),
    ("+ zooms by 1.1", [("[this] { zoomAboutCentre(0.5); }", "[this] { zoomAboutCentre(1 / 1.1); }")]),
    ("- zooms by 1.1", [("[this] { zoomAboutCentre(2); }", "[this] { zoomAboutCentre(1.1); }")]),
    ("+ with Shift unbound", [("{QKeySequence(Qt::Key_Plus), QKeySequence(Qt::SHIFT | Qt::Key_Plus)}", "{QKeySequence(Qt::Key_Plus)}")]),
    ("keys only with the focus on the picture", [("    shortcut->setContext(Qt::WindowShortcut);", "    shortcut->setContext(Qt::WidgetShortcut);")]),
    ("key zoom about the top-left corner", [("    const QPointF c = viewRect.center();\n    auto scaled", "    const QPointF c = viewRect.topLeft();\n    auto scaled")]),
    ("pan step by a tenth multiplied", [("viewRect.width() * across / parts, viewRect.height() * down / parts",
                                         "viewRect.width() * (across / parts), viewRect.height() * (down / parts)")]),
    ("Shift+arrow pans a tenth", [("panByViews(a.across, a.down, 1);", "panByViews(a.across, a.down, 10);")]),
    ("arrows pan the other way", [("panByViews(a.across, a.down, 10);", "panByViews(-a.across, -a.down, 10);")]),
    ("key views leave the mapping", [("    viewRect = view;\n    keptView = viewRect;\n    setDataRangeFromView();",
                                      "    viewRect = view;\n    keptView = viewRect;")]),
    ("= from the top-left corner", [("    const QRectF view(QPointF(c.x() - size.width() / 2, c.y() - size.height() / 2), size);",
                                     "    const QRectF view(viewRect.topLeft(), size);")]),
    ("Home unbound", [("    addViewKey({QKeySequence(Qt::Key_Home)}, [this] { resetScale(); });\n", "")]),
    ("key zoom without the view asked for", [("    setViewByDisplay(scaled(viewRect), scaled(askedView));", "    setViewByDisplay(scaled(viewRect), askedView);")]),
    ("key pan without the view asked for", [("    setViewByDisplay(viewRect.translated(step), askedView.translated(step));",
                                             "    setViewByDisplay(viewRect.translated(step), askedView);")]),
    ("Ctrl+wheel by 1.1", [("const double f = ctrl ? std::exp2(-mouseC->wheelSteps) : mouseC->wheelFactor;", "const double f = mouseC->wheelFactor;")]),
    ("Ctrl+wheel by whole notches", [("std::exp2(-mouseC->wheelSteps)", "std::exp2(-std::round(mouseC->wheelSteps))")]),
    ("Scale Reset not announced", [("    setView(QRectF(0, 0, image.width(), image.height()));\n    emit newS(viewRect);\n    repaintView();\n}",
                                    "    setView(QRectF(0, 0, image.width(), image.height()));\n    repaintView();\n}")]),
    ("zoom not shown again for a new area size", [("    if (watched == dispA && event->type() == QEvent::Resize)\n        showZoom();", "")]),
    ("zoom below 1 as a decimal", [("    if (z >= 1)\n        return QString::number(z, 'g', 3);", "    if (z >= 0)\n        return QString::number(z, 'g', 3);")]),
    ("zoom of one axis only", [("(x == y ? x : x + \", \" + y)", "x")]),
    ("read-out fields keep the arrow keys", [("        field->installEventFilter(this);", "        ;")]),
    ("Square pixels box still 1:1", [("       <string>Square pixels</string>", "       <string>1:1</string>")]),
    # Terminal output
    ("plain listing copies control bytes raw", [("text += terminalText(line.text) + \"\\n\";", "text += line.text.toUtf8() + \"\\n\";")]),
    ("plain listing copies DEL raw", [("if ((u < 0x20 && u != '\\t') || u == 0x7f)", "if (u < 0x20 && u != '\\t')")]),
    # Threads that cannot be had
    ("worker pool lets a failed thread start escape", [("threads.emplace_back([this, k] { work(k + 1); });\n            } catch (const std::system_error& e)",
                                                       "threads.emplace_back([this, k] { work(k + 1); });\n            } catch (const std::range_error& e)")]),
    ("job runner lets a failed thread start escape", [("pool.emplace_back(work);\n        } catch (const std::system_error& e)",
                                                      "pool.emplace_back(work);\n        } catch (const std::range_error& e)")]),
    ("job runner says nothing of the threads it lacks", [("            qDebug().noquote() << QString(\"Only %1 of %2 worker threads could be started: %3\")\n                                      .arg(t)",
                                                          "            QString(\"Only %1 of %2 worker threads could be started: %3\")\n                                      .arg(t)")]),
    # Watch
    ("watch blind to another file under the name", [("return exists == o.exists && device == o.device && inode == o.inode && size == o.size",
                                                     "return exists == o.exists && size == o.size")]),
    # Names that are not valid UTF-8
    ("a name lost in decoding refused for another reason", [("    if (nameNotValidUtf8(path)) {", "    if (false && nameNotValidUtf8(path)) {")]),
    ("Page Down passes a name lost in decoding by", [("for (const QString& entry : framesNotValidUtf8(folder, &linked))",
                                                      "for (const QString& entry : QStringList())")]),
    # TIFF pixels
    ("8-bit TIFF values scaled", [("out[j] = in[j];", "out[j] = quint16(in[j] * 257);")]),
    ("TIFF page kind not checked before reading", [("const QString refused = refusedKindText(reader->imageFormat());",
                                                    "const QString refused;")]),
    ("TIFF page number ignored", [("if (number > 0 && !reader->jumpToImage(number)) {",
                                   "if (false && !reader->jumpToImage(number)) {")]),
    ("TIFF column read across", [("buffer[j] = double(pixels[qint64(j) * width + column]);",
                                  "buffer[j] = double(pixels[qint64(column) * height + j]);")]),
    ("TIFF page count one", [("int ImgDataTiff::pictureCount() const\n{\n    return pages;",
                              "int ImgDataTiff::pictureCount() const\n{\n    return 1;")]),
    ("16-bit TIFF read as 8-bit", [("bits = page.format() == QImage::Format_Grayscale16 ? 16 : 8;", "bits = 8;")]),
    ("TIFF page of no format read on", [("if (reader->imageFormat() == QImage::Format_Invalid) {", "if (false) {")]),
    # Calibrated axes
    ("table extended by a wrong segment", [("std::clamp<std::ptrdiff_t>(it - table.begin(), 1, std::ptrdiff_t(table.size()) - 1));\n        const QPointF& a = table[i - 1];\n        const QPointF& b = table[i];\n        return a.y()",
                                            "std::clamp<std::ptrdiff_t>(it - table.begin(), 2, std::ptrdiff_t(table.size()) - 1));\n        const QPointF& a = table[i - 1];\n        const QPointF& b = table[i];\n        return a.y()")]),
    ("polynomial inverse bisects the wrong half", [("if ((fm < 0) == (fa < 0)) {", "if ((fm < 0) != (fa < 0)) {")]),
    ("a broken calibration converted as pixels", [("if (axes && !FolderCalibration::read(QFileInfo(input).absolutePath(), &calibration, &why)) {",
                                                   "if (axes && !FolderCalibration::read(QFileInfo(input).absolutePath(), &calibration, &why) && false) {")]),
    ("the folder's axes not read at a load", [("    renderFrame(true);\n    rereadAxes();\n    const int count", "    renderFrame(true);\n    const int count")]),

    # Files of several pictures
    ("later picture's pixels not checked to fit", [("if (!readSpot(file, last.end(), index->size, false, &next, &bytes) || next.end() > index->size)",
                                                   "if (!readSpot(file, last.end(), index->size, false, &next, &bytes))")]),
    ("signature of a later picture not checked", [("if (!signatureTested && (header[0] != 'I' || header[1] != 'M'))", "if (false)")]),
    ("index reads the pixels", [("        index->pictures.append(next);",
                                 "        file->read(next.end() - next.dataOffset());\n        index->pictures.append(next);")]),
    ("index never reused", [("if (before && unchanged(*before, id) && keptHeaders(file, *before))", "if (false)")]),
    ("grown file indexed from the start", [("    auto index = std::make_shared<ItexIndex>(before);\n",
                                            "    auto index = std::make_shared<ItexIndex>(before);\n    index->pictures.resize(1);\n")]),
    ("later picture read at the first's header", [("at = index->pictures[number].header;", "at = 0;")]),
    ("count line also when more than counted", [("if (held < counted)", "if (held != counted && counted > 0)")]),
    ("Follow ignored", [("Follow->isChecked() &&", "true &&")]),
    ("grown file read again", [("if (growth == ImgData::Growth::Changed) {", "if (growth != ImgData::Growth::Same) {")]),
    ("output numbers not padded", [("int(QString::number(pictures).size())", "1")]),
    ("picture chunk for a single picture", [("    if (pictures > 1)\n        image->setText(pictureKey", "    if (pictures > 0)\n        image->setText(pictureKey")]),
    ("--pictures range without its end", [("for (int n = a; n <= b; ++n)", "for (int n = a; n < b; ++n)")]),
    ("JSON pictures all the first's", [("itex->pictureHeaders(1)", "QList<ImgDataITEX::PictureHeader>(itex->pictureCount() - 1, first)")]),
    # Bands and peak fits
    ("fit errors not scaled by the reduced chi-square", [("const double scale = chi2 / double(m - p);", "const double scale = 1.0;")]),
    ("fit keeps marked samples", [("if ((leftOut && leftOut[i]) || !std::isfinite(x[i])", "if (!std::isfinite(x[i])")]),
    ("Lorentzian area halved", [("const double lorentzArea = pi / 2;", "const double lorentzArea = pi / 4;")]),
    ("area error without the covariances", [("var += grad[i] * gsl_matrix_get(covar, i, j) * grad[j];",
                                             "var += i == j ? grad[i] * gsl_matrix_get(covar, i, j) * grad[j] : 0;")]),
    ("flat curve fitted anyway", [("    if (!(height > 0)) {\n        out.failure", "    if (false) {\n        out.failure")]),
    ("band column counters not emptied", [("            acc[x] = 0;\n", "")]),
    ("band 32-bit pieces too long", [("const int rowsPerFlush = 65536;", "const int rowsPerFlush = 131072;")]),
    ("band column means over the width", [("double(columnSums[size_t(x)]) / h", "double(columnSums[size_t(x)]) / w")]),
    ("band column maxima not kept", [("                top = std::max(top, v);\n", "")]),
    ("Alt moves ignored in a drag", [("if ((e->modifiers() & Qt::AltModifier) && e->buttons() == Qt::NoButton)",
                                      "if (e->modifiers() & Qt::AltModifier)")]),
    ("band not measured on a new frame", [("    updateStatistics();\n    updateBand();\n}\n\nconst MeasureMarks&",
                                           "    updateStatistics();\n}\n\nconst MeasureMarks&")]),
    ("fitted column outside the range", [("fields << (inside ? exactNumber(f->at(calibratedAt(plot, at))) : QString());",
                                          "fields << exactNumber(f->at(calibratedAt(plot, at)));")]),
    ("fit does not follow a new curve", [("    if (fits.count(plot))\n        refit(plot);\n}\n\nvoid MeasurePanel::fitRanges",
                                          "}\n\nvoid MeasurePanel::fitRanges")]),
    ("fit on pixel positions with a calibration", [("        x.push_back(calibrated.isEmpty() ? at : calibrated[i]);", "        x.push_back(at);")]),
    ("fitted curve drawn at pixel positions", [("        curve << QPointF(at, f.at(calibratedAt(plot, at)));", "        curve << QPointF(at, f.at(at));")]),

    # The Python module
    ("itex property key trimmed", [("props.emplace_back(line.left(p).toStdString(), line.mid(p + 1).toStdString());",
      "props.emplace_back(line.left(p).trimmed().toStdString(), line.mid(p + 1).toStdString());")]),
    ("itex refusal without its reason", [("const QString text = failure.text.isEmpty() ? QStringLiteral(\"Can not open ImgData\") : failure.text;",
      "const QString text = QStringLiteral(\"Can not open ImgData\");")]),
    ("itex rows and columns swapped", [("return py::array_t<quint16>({rows, columns}, {columns * py::ssize_t(sizeof(quint16))",
      "return py::array_t<quint16>({columns, rows}, {rows * py::ssize_t(sizeof(quint16))")]),
    ("itex exposure time not kept", [("exposure = img->exposureTime;",
      "exposure = 1.0;")]),
    ("itex negative picture one off", [("return picture(number < 0 ? number + count : number);",
      "return picture(number < 0 ? number + count - 1 : number);")]),
    ("itex header labels shifted", [("const QString label = ImgDataITEX::wordLabel(i + 1);",
      "const QString label = ImgDataITEX::wordLabel(i);")]),
    ("itex stack reads picture 0", [("BlockwiseDepDict({(i, 0, 0): (c[0], c[1], rows, columns)",
      "BlockwiseDepDict({(i, 0, 0): (c[0], 0, rows, columns)")]),
    ("itex stack sizes unchecked", [("        if c[2:] != first[2:]:",
      "        if False:")]),
    ("itex stack reads when made", [("BlockwiseDepDict({(i, 0, 0): (c[0], c[1], rows, columns)",
      "BlockwiseDepDict({(i, 0, 0): _read_chunk((c[0], c[1], rows, columns))")]),
    ("itex header read skips the name check", [("const int type = nameNotValidUtf8(path) ? 2 : detectFileType(path, &result.failure);",
      "const int type = detectFileType(path, &result.failure);")]),
    ("itex stack only first picture of a file", [("            for n in range(1, count):",
      "            for n in range(1, 1):")]),
    ("itex stack_op sigma ignored", [("    request.kappa = kappa;\n", "    request.kappa = 0;\n")]),
    ("itex stack reads in tasks of their own", [("    graph = HighLevelGraph({key: layer}, {key: set()})",
      "    graph = HighLevelGraph.from_collections(key, dict(layer), dependencies=())")]),
    ("itex stack_op without the dark", [("&& addPictures(darkNames, &request.darks, &r.error)",
      "&& addPictures({}, &request.darks, &r.error)")]),
    ("itex stack_op first picture of each file", [("into->insert(into->end(), found.begin(), found.end());",
      "into->push_back(found.front());")]),
    ("itex stack_op refusal without the file's name", [("*reason = path + \": \" + why;", "*reason = why;")]),
    ("itex float values rows and columns swapped", [("return py::array_t<float>({rows, columns}, {columns * py::ssize_t(sizeof(float))",
      "return py::array_t<float>({columns, rows}, {rows * py::ssize_t(sizeof(float))")]),
    ("itex derived provenance not parsed", [("self.provenance = json.loads(provenance) if provenance else None",
      "self.provenance = None")]),
    ("itex float TIFF opened as a camera file", [("    if _is_float_tiff(name):", "    if False:")]),
    ("itex .npy not recognised", [("return f.read(6) == b\"\\x93NUMPY\"", "return f.read(6) == b\"NUMPY\"")]),
    ("itex .npy of any type taken", [("values.ndim != 2 or values.dtype != numpy.dtype(\"<f4\")", "values.ndim != 2")]),
    # The series strip
    ("series stale values taken", [("        run->cancelled = true;\n    }\n    runs.clear();", "        run->cancelled = true;\n    }")]),
    ("series old file not cancelled", [("void SeriesStats::clear()\n{\n    cancelRuns();\n", "void SeriesStats::clear()\n{\n")]),
    ("series saturated near top", [("top += words[i] == 65535;", "top += words[i] >= 65534;")]),
    ("series partial sums overflow", [("const qint64 stretch = 65536;", "const qint64 stretch = qint64(1) << 20;")]),
    ("strip click one column off", [("qint64(px - area.left()) * count", "qint64(px - area.left() + 1) * count")]),
    ("strip shown for one picture", [("    if (count < 2) {\n        series.clear();", "    if (count < 1) {\n        series.clear();")]),
    ("strip click shows the first picture", [("!path.isEmpty() && session.load(path, n)) {", "!path.isEmpty() && session.load(path, 0)) {")]),
    ("strip not told of a grown file", [("    connect(session, &ImageSession::pictureCountChanged, this, &SeriesStrip::followFrame);\n", "")]),
    ("series grown file measured anew", [("        if (count > pictureCount() && size > fileSize) {", "        if (false) {")]),
    # PNGs of 16-bit words through libpng
    ("png16 stored rows filtered", [("png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);",
                                     "png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);")]),
    ("png16 words not swapped", [("    if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)\n        png_set_swap(png);\n", "")]),
    ("png16 text chunks left out", [("    bytes.insert(8 + 12 + 13, chunksBeforeData(qtBytes));\n", "")]),
    ("png16 compressed at another level", [("const int compressedLevel = 4;", "const int compressedLevel = 6;")]),
    # Colour maps, stretches, out-of-range levels, peaks
    ("colour map one entry along", [("const int k = inverted ? 255 - i : i;", "const int k = inverted ? 255 - i : std::min(255, i + 1);")]),
    ("inverted map not reversed", [("const int k = inverted ? 255 - i : i;", "const int k = inverted ? i : i;")]),
    ("sqrt stretch linear", [("            return std::sqrt(u);", "            return u;")]),
    ("out-of-range window reaches level 255", [("return 1 + (s >= 1 ? 253 : int(s * 254));",
                                                "return 1 + (s >= 1 ? 254 : int(s * 254));")]),
    ("map left out of the own sampling", [("lut[k] = colours ? colours[k] : 0xFF000000u | (k * 0x010101u);",
                                           "lut[k] = 0xFF000000u | (k * 0x010101u);")]),
    ("below colour the map's first", [("    colours[0] = belowColour();", "    colours[0] = map[0];")]),
    ("peaks never drawn", [("const bool peaksDrawn = peaks && zoomedOut", "const bool peaksDrawn = false && zoomedOut")]),
    ("peaks drawn zoomed in", [("(viewRect.width() > pixels.width() || viewRect.height() > pixels.height())",
                                "(viewRect.width() > pixels.width() / 4.0 || viewRect.height() > pixels.height())"),
                               ("    if (ax <= 1 && ay <= 1)\n        return false;",
                                "    if (ax <= 0.25 && ay <= 0.25)\n        return false;")]),
    ("pyramid drops an odd last column", [("            if (pairs < dw)", "            if (false)")]),
    ("pyramid pairs of the second half left out", [("                const __m128i p1 = peak16(_mm_and_si128(m1, lowBytes), _mm_srli_epi16(m1, 8));",
                                                    "                const __m128i p1 = _mm_and_si128(m1, lowBytes);")]),
    ("map left out where Qt draws", [("    if (!colourMap.isGrey() && image.format() == QImage::Format_Grayscale8) {",
                                      "    if (false && image.format() == QImage::Format_Grayscale8) {")]),
    ("png8 ignores the map", [("if (!map.isGrey() && !picture.isNull()) {", "if (false && !picture.isNull()) {")]),
    ("map change renders", [("        setColorMap(map);\n        CBar->setColorMap(map);",
                             "        setColorMap(map);\n        CBar->setColorMap(map);\n        emit CBar->newBar();")]),
    # Computed pictures of floats and the Process window
    ("float percentiles from the bins", [("    if (!floats)\n        return quantile(parts, whole);\n    if (finite.empty())", "    if (true)\n        return binValue(quantile(parts, whole));\n    if (finite.empty())")]),
    ("NaN kept among the float values", [("        if (std::isfinite(values[i]))\n            h->finite.push_back(values[i]);", "        if (true)\n            h->finite.push_back(values[i]);")]),
    ("float bins rounded", [("++h->counts[size_t(std::min(b, double(valueCount - 1)))];", "++h->counts[size_t(std::min(b + 0.5, double(valueCount - 1)))];")]),
    ("floats rendered truncated", [("line[j] = uchar(scale.valueToIndex(double(v[j])));", "line[j] = uchar(scale.valueToIndex(double(int(v[j]))));")]),
    ("window's cancel not handed to the run", [("    r.cancel = &cancelled;\n", "    r.cancel = nullptr;\n")]),
    ("NaN in rectangle statistics", [("            if (!std::isfinite(v)) {\n                ++s.notANumber;", "            if (false) {\n                ++s.notANumber;")]),
    ("NaN overlay bit one column off", [("line[c / 8] |= uchar(1u << (c % 8));", "line[c / 8] |= uchar(1u << ((c + 1) % 8));")]),
    ("result not put on view", [("made = session && session->showDerived(std::move(outcome->picture), madeFrom);", "made = session != nullptr;")]),
    ("dark clamped at zero", [("                a[i] = op(a[i], double(w[i]) - double(d[i]));", "                a[i] = op(a[i], std::max(0.0, double(w[i]) - double(d[i])));")]),
    ("window's kappa not handed to the run", [("Clip->isChecked() ? Kappa->value() : 0;", "Clip->isChecked() ? 0 : 0;")]),
    ("window's dark folder not handed to the run", [("    r.darkFolder = darkFolder;\n", "")]),
    ("float TIFF opened by the word reader", [("    if (isFloatTiffFile(path)) {", "    if (false && isFloatTiffFile(path)) {")]),
    ("saved picture without the filter's suffix", [("path += \".\" + pictureSuffixes().value(pictureFilters().indexOf(pictureDialog.selectedNameFilter()), \"tif\");", "path += \".tif\";")]),
    ("Ctrl+Shift+S saves the view", [("&SelectAImgFile::savePicture);\n    connect(&processWindow", "&SelectAImgFile::saveView);\n    connect(&processWindow")]),
    ("Save picture... never enabled", [("SavePicture->setEnabled(session->derivedOnView());", "SavePicture->setEnabled(false);")]),
    ("Save picture... not connected", [("    connect(SavePicture, &QPushButton::clicked, this, &ProcessWindow::savePictureAsked);\n", "")]),
    # Stacks of frames
    ("float median of an even count takes the upper middle", [("if (frames % 2 == 0)\n                m = (m +", "if (false)\n                m = (m +")]),
    ("word median's upper middle taken as the lower", [("const double next = below[j] > rank + 1 ? answer[j] : above[j];", "const double next = answer[j];")]),
    ("word median one bit short", [("for (int bit = 15; bit >= 0; --bit) {", "for (int bit = 15; bit >= 1; --bit) {")]),
    ("mean divides by one fewer", [("const double count = double(req.inputs.size());\n        for (double& v : acc)\n            v /= count;",
                                    "const double count = double(req.inputs.size()) - 1;\n        for (double& v : acc)\n            v /= count;")]),
    ("clipped mean keeps the outliers", [("if (std::abs(v - m[i]) <= r[i]) {", "if (true) {")]),
    ("dark of another exposure time", [("auto it = darkByExposure.find(exposure);", "auto it = darkByExposure.begin();")]),
    ("zero flat divides", [("out[i] = (f[i] == 0 || !std::isfinite(f[i])) ? nan :", "out[i] = !std::isfinite(f[i]) ? nan :")]),
    ("saturation marks dropped", [("        sat[i] |= std::uint8_t(w[i] == saturatedWord);\n    *any = true;",
                                   "        sat[i] |= std::uint8_t(w[i] == saturatedWord);\n    *any = false;")]),
    ("frames of another size stacked", [("} else if (w != width || h != height) {", "} else if (false) {")]),
    ("stack cancel not looked at", [("{ return req.cancel && req.cancel->load(std::memory_order_relaxed); }", "{ return false; }")]),
    ("median strips all from the top", [("const qint64 first = top * width;", "const qint64 first = 0;")]),
    ("darks subtracted from the flats not", [("listed->append(inputJson(f, width, height, heldExposure));\n        const qint64 n = qint64(width) * height;\n        if (mean->empty())\n            mean->assign(size_t(n), 0.0);\n        double* m = mean->data();\n        pass(n, [&](qint64 b, qint64 e) {\n            if (d)",
                                              "listed->append(inputJson(f, width, height, heldExposure));\n        const qint64 n = qint64(width) * height;\n        if (mean->empty())\n            mean->assign(size_t(n), 0.0);\n        double* m = mean->data();\n        pass(n, [&](qint64 b, qint64 e) {\n            if (false)")]),
    ("stack strips read from the top of each frame", [("qint64 at = f.offset + first * 2;", "qint64 at = f.offset;")]),
    ("stack's later pictures of a file read at the first's offset", [("            offset = index->pictures[in.picture].dataOffset();\n", "")]),
    ("stack's last strip left out", [("if (s >= strips || halt.load(std::memory_order_relaxed))", "if (s >= strips - 1 || halt.load(std::memory_order_relaxed))")]),
    ("stack strip sums in 16 bits", [("        sums[i] += w[i];\n", "        sums[i] = quint16(sums[i] + w[i]);\n")]),
    ("stack strip mean divides by one fewer", [("const double count = double(frames);\n    const bool mean", "const double count = double(frames) - 1;\n    const bool mean")]),
    ("stack strip minimum taken as the maximum", [("e[i] = std::min(e[i], w[i]);", "e[i] = std::max(e[i], w[i]);")]),
    ("stack strip sums' saturated words not marked", [("if (addWords(u, w, m) > 0)", "if (false)")]),
    ("stack strip clipped mean keeps the outliers", [("if (std::abs(v - a[i]) <= q[i]) {", "if (true) {")]),
    ("stack strip median's saturated words not marked", [("if (!take(k, first, m, w, stripRowsNow))\n                    return false;\n                markSaturated(w, sat, 0, m, &mine);\n            }\n            selectWordMedians",
                                                         "if (!take(k, first, m, w, stripRowsNow))\n                    return false;\n            }\n            selectWordMedians")]),
    ("provenance names the files as given", [("o[\"path\"] = QFileInfo(input.path).absoluteFilePath();", "o[\"path\"] = input.path;")]),
    # Files of derived pictures
    ("npy header not padded", [("const int padded = ((fixed + int(header.size()) + 1 + 63) / 64) * 64;",
                                "const int padded = fixed + int(header.size()) + 1;")]),
    ("float TIFF without its provenance", [("TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.constData());", "")]),
    ("CSV values with 6 digits", [("\"%.9g\"", "\"%.6g\"")]),
    ("float TIFF of another sample format read", [("if (bits != 32 || samples != 1 || format != SAMPLEFORMAT_IEEEFP)", "if (bits != 32 && bits != 16)")]),
    ("itexinfo without the float TIFF statistics", [("lines.append({InfoLine::Heading, \"Maximum\\t :\\t \" + number(s.max)});", "")]),
    # The pictures of a file of several: stepping, the slider, the title, playback
    ("real-time playback shows the next picture, not the one due", [("qint64 due = startPicture + turnsGone;", "qint64 due = current + 1;")]),
    ("frame-by-frame playback timed as real time", [("    if (every) {\n        int next = cursor + 1;", "    if (false) {\n        int next = cursor + 1;")]),
    ("playback loop ignored", [("            if (!looping) {\n                pause();\n                return;\n            }\n            next = 0;",
                                "            if (true) {\n                pause();\n                return;\n            }\n            next = 0;")]),
    ("step back onto a file shows its first picture", [("stepPicture = direction < 0 && !wholeFile ? ImgData::lastPicture : 0;", "stepPicture = 0;")]),
    ("Page Down skips the pictures of the file", [("if (!wholeFile && lastChoiceLoaded && next >= 0", "if (false && lastChoiceLoaded && next >= 0")]),
    ("Ctrl+Page Down steps by picture", [("stepFile(step, pendingFileStep);", "stepFile(step, false);")]),
    ("picture number in the title of a single picture", [("    if (session.pictureCount() > 1)\n        name +=", "    if (session.pictureCount() > 0)\n        name +=")]),
    ("slider shown for a single picture", [("PictureFrame->setVisible(count > 1);", "PictureFrame->setVisible(count > 0);")]),
    ("last picture read as the first", [("pictureNumber = number = pictureCount() - 1;", "pictureNumber = number = 0;")]),
    ("picture count not reset by Clear", [("    if (countOnView != 0) {\n        countOnView = 0;\n        emit pictureCountChanged(0);\n    }", "")]),
    ("folder-end note kept over the next picture", [("        if (session.showPicture(next))\n            folderEndNote->hide();", "        session.showPicture(next);")]),
    ("playback goes on in a closed window", [("        // Nothing plays in a window no one sees.\n        imgWindow.playback.pause();\n", "")]),
    ("F5 reads the first picture", [("    stepPicture = session.pictureOnView();\n    choose(path);", "    choose(path);")]),
    ("showPicture loads the picture after", [("    return load(frame->fileName, n);", "    return load(frame->fileName, n + 1);")]),
    ("the Process window's pictures counted from 0", [("std::clamp(FirstPicture->value() - 1, 0, count - 1)", "std::clamp(FirstPicture->value(), 0, count - 1)")]),

    # Figures
    ("figure's picture region smoothed", [("    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), indexed, shown);",
                                           "    p.setRenderHint(QPainter::SmoothPixmapTransform);\n"
                                           "    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), indexed, shown);")]),
    ("figure's picture region one pixel over", [("    p->drawImage(pic.topLeft(), region);",
                                                 "    p->drawImage(pic.topLeft() + QPoint(1, 0), region);")]),
    ("figure's PDF picture as JPEG", [("    p->setRenderHint(QPainter::LosslessImageRendering);\n", "")]),
    ("figure's PNG without its resolution", [("    image.setDotsPerMeterX(dpm);\n    image.setDotsPerMeterY(dpm);\n    const QImage region",
                                              "    const QImage region")]),
    ("figure's SVG without its provenance", [("        svg.setDescription(figure.provenanceText());\n", "")]),
    ("figure of the whole picture, not the view", [("    figure.view = imgWindow.viewRect;",
                                                    "    figure.view = QRectF(QPointF(0, 0), QSizeF(imgWindow.image.size()));")]),
    ("figure not copied", [("    QGuiApplication::clipboard()->setImage(image);", "")]),
    ("figure's failed write not reported", [("        qDebug() << \"Can not save the figure\" << path;\n        emit saveFailed(reason);",
                                             "        qDebug() << \"Can not save the figure\" << path;")]),
    ("converter's figure in grey", [("        figure.colours = map.levelColours();", "        figure.colours = ColorMap().levelColours();")]),
    ("converter's figure without the calibration", [("        figure.axes = calibration;\n", "")]),
    ("bar ticks not through the stretch", [("        out.append({std::abs(v) < step * 1e-9 ? 0.0 : v, stretched(u)});",
                                            "        out.append({std::abs(v) < step * 1e-9 ? 0.0 : v, u});")]),
    # Figures with "Peaks"
    ("figure's peaks ignored", [("    if (figure.peaks && (shown.width() > size.width() || shown.height() > size.height())) {",
                                 "    if (false && figure.peaks && (shown.width() > size.width() || shown.height() > size.height())) {")]),
    ("figure's peaks drawn where not zoomed out", [("    if (figure.peaks && (shown.width() > size.width() || shown.height() > size.height())) {",
                                                    "    if (figure.peaks) {"),
                                                   ("        if (pyramid.draw(&region, shown, table.constData()))\n            return region;",
                                                    "        pyramid.draw(&region, shown, table.constData());\n        return region;")]),
    ("figure's peaks the largest level on a reversed ramp", [("        pyramid.build(indexed, figure.scale.levelsRise());",
                                                              "        pyramid.build(indexed, true);")]),
    ("figure's peaks of the view, not its part in the picture", [("        if (pyramid.draw(&region, shown, table.constData()))",
                                                                  "        if (pyramid.draw(&region, figure.view, table.constData()))")]),
    ("figure of the view without its peaks", [("    figure.peaks = imgWindow.showsPeaks();\n", "")]),
    ("converter's figure without --peaks", [("        figure.peaks = peaks;\n", "")]),
    ("scale's levels taken as rising on a reversed ramp", [("    bool levelsRise() const { return (maxV - minV) * (upperFrac - lowerFrac) >= 0; }",
                                                            "    bool levelsRise() const { return true; }")]),
    # Peak fits: the shapes, the Jacobian's sums, the kept workspace
    ("fit workspace kept for another count of samples", [("if (work && n == samples && p == parameters)", "if (work && p == parameters)")]),
    ("fit samples of the fit before kept", [("    s.x.clear();\n    s.y.clear();\n", "")]),
    ("baseline Gaussian lanes masked wrong", [("_mm_storeu_pd(g + i, _mm_andnot_pd(far, v));", "_mm_storeu_pd(g + i, _mm_and_pd(far, v));")]),
    ("AVX2 Gaussian lanes masked wrong", [("_mm256_storeu_pd(g + i, _mm256_andnot_pd(far, v));", "_mm256_storeu_pd(g + i, _mm256_and_pd(far, v));")]),
    ("fit sums skip the samples after the last four", [("    for (; i < n; ++i)\n        one(x[i],", "    for (; i < 0; ++i)\n        one(x[i],")]),
    ("fit J^T J width-centre term from the wrong sum", [("set(W, C, K * K * sum[TTU]);", "set(W, C, K * K * sum[TT]);")]),
    ("pseudo-Voigt slope without the Gaussian's ln2", [("t = 8 * (eta * li * li + (1 - eta) * ln2 * gi) * u;", "t = 8 * (eta * li * li + (1 - eta) * gi) * u;")]),
    ("fit J^T f of the centre unscaled", [("gsl_vector_set(v, C, K * sum[TF]);", "gsl_vector_set(v, C, sum[TF]);")]),
    ("fit sums drop one lane", [("out[k] = ((acc[k][0] + acc[k][1]) + (acc[k][2] + acc[k][3])) + rest[k];", "out[k] = ((acc[k][0] + acc[k][1]) + acc[k][2]) + rest[k];")]),
    ("fit step tolerance loosened to 1e-5", [("const double stepTolerance = 1e-9;", "const double stepTolerance = 1e-5;")]),
    ("fit stops a thousandth of a standard error off", [("if (gain <= 1e-12 * chi2 / double(m - p))", "if (gain <= 1e-6 * chi2 / double(m - p))")]),
    # The band's mark on every map; a saved view's stretch and map read back
    ("band mark in its grey colour on every map", [("drawBox(currentMarks.band(), markColours[4], Qt::DashLine);",
                                                    "drawBox(currentMarks.band(), bandOnGrey, Qt::DashLine);")]),
    ("band mark not drawn", [("    drawBox(currentMarks.band(), markColours[4], Qt::DashLine);\n", "")]),
    ("stretch chunk not read back", [("if (!ColorScale::parseStretch(stretch, &scale.stretch, &scale.gamma))",
                                      "ColorScale::Stretch ignored;\n        double g;\n"
                                      "        if (!ColorScale::parseStretch(stretch, &ignored, &g))")]),
    ("out-of-range levels not read back", [("            scale.outOfRange = true;", "            scale.outOfRange = false;")]),
    ("colour map chunk not read back", [("    mapName = image.text(mapKey);", "")]),
    # The view drawn through a scaled painter
    ("scaled painter given the screen's drawing", [("    if (target != DeviceTarget::Screen) {", "    if (false) {")]),
    ("a figure's Qt drawing through a scaled painter without the marks",
     [("        if (!marks.isNull())\n            q.drawImage(target, marks, view, Qt::AutoColor);\n", "")]),
    ("a figure's Qt drawing through a scaled painter in grey", [("        if (colours && picture.format() == QImage::Format_Grayscale8) {",
                                                                 "        if (false) {")]),
    ("a figure sampled through a scaled painter in grey", [("    if (!drawSampledLikeQt(&drawn, picture, view, marks, colours)) {",
                                                           "    if (!drawSampledLikeQt(&drawn, picture, view, marks)) {")]),
    ("scaled painter's Qt drawing without the marks",
     [("                q.drawImage(QRectF(QPointF(0, 0), pixels), overlay, viewRect, Qt::AutoColor);", "                ;")]),
    # The plots' position ticks in calibrated units
    ("calibrated ticks placed linearly between the ends",
     [("            const double x = scalePositionOf(v);", "            const double x = lo + (v - a) / (b - a) * (hi - lo);")]),
    ("ticks at round pixels whatever the calibration", [("    if (!scaleValueAt) {", "    if (true) {")]),
    ("calibrated ticks half a pixel off", [("                                           ? index\n",
                                            "                                           ? index + 0.5\n")]),
    # itexinfo without Qt Gui, itexinfo-full for PNGs and TIFFs
    ("the PNG and TIFF hand-over misses TIFFs", [('return start.bytes.startsWith(pngSignature) || start.bytes.startsWith("II") || start.bytes.startsWith("MM");',
                                                  'return start.bytes.startsWith(pngSignature);')]),
    ("itexinfo looks at the first file alone for a hand-over", [("    for (const QString& path : files) {\n        if (InfoWriter::needsImageReaders(path)) {",
                                                                 "    for (const QString& path : files.mid(0, 1)) {\n        if (InfoWriter::needsImageReaders(path)) {")]),
    ("itexinfo goes on when itexinfo-full cannot be run", [("            return 1;\n        }\n    }\n#endif", "        }\n    }\n#endif")]),
    ("itexinfo linked with Qt Gui", [("target_link_libraries(itexinfo PRIVATE imgdatacore itexversion Qt6::Core)",
                                      "target_link_libraries(itexinfo PRIVATE imgdata itexversion Qt6::Core)")]),
    ("the TIFF reader not pulled into the programs", [('target_link_options(imgdata INTERFACE "LINKER:--undefined=itexNewTiffReader")', "")]),
    # File dialogs that watch their folder only while shown
    ("hidden file dialogs keep watching their folders", [("        listing->setOption(QFileSystemModel::DontWatchForChanges, true);",
                                                          "        (void)listing;")]),
    ("a dialog shown again does not read its folder again", [("    listing->setRootPath(QString());\n    listing->setRootPath(folder);\n", "")]),
    ("the dialog's history of folders told of the re-read", [("    const QSignalBlocker toldNothing(listing);\n", "")]),
    ("the CSV dialog watches while hidden", [("    FileDialogWatch::install(&csvDialog);\n", "")]),
    # The Python module itex
    ("every file read whole to be told from a float TIFF", [('    if (start != "II" && start != "MM")\n        return false;\n', "")]),
    ("every TIFF read whole to be told from a float TIFF", [("    // Nor is a TIFF of many camera pages: its first directory tells.\n",
                                                              "    return isFloatTiff(file.readAll());\n")]),
    ("itex.stack_op deaf to Ctrl+C until the run ends", [("interrupted = PyErr_CheckSignals() != 0;", "interrupted = false;")]),
    # The Process window's files of several pictures
    ("the Process window takes the first picture of each file only", [("        if (pictures.empty())\n            out.push_back({p, 0});",
                                                                       "        if (true)\n            out.push_back({p, 0});")]),
    # The exposure time of a computed picture
    ("a computed picture's exposure time left at 1", [("    exposureTime = exposureOf(picture.provenance, exposureTime);",
                                                       "    exposureTime = picture.provenance.value(\"exposureTime\").toDouble(exposureTime);")]),
    ("no exposure time shown as \"nan\"", [("    ExpTimeLE->setText(std::isfinite(time) ? QString::number(time, 'g', 6) : QString());",
                                            "    ExpTimeLE->setText(QString::number(time, 'g', 6));")]),
    ("a sum's exposure time that of one frame", [('    return provenance.value("operation").toString() == "sum" ? total : first;',
                                                  "    return first;")]),
    # The Process window's picture range of a file that grows
    ("the picture range not counted again when the file grows", [("    connect(session, &ImageSession::pictureCountChanged, this, &ProcessWindow::showPictureRange);\n", "")]),
    ("a range to the last picture stops at the old last", [("    } else if (toTheEnd) {\n        LastPicture->setValue(count);\n    }", "    }")]),
    # "Follow" on a watched file read again whole
    ("Follow shows the first page of a TIFF given more", [("        stepPicture = before > 0 && Follow->isChecked() ? ImgData::lastPicture : 0;",
                                                         "        stepPicture = 0;")]),
    # The command-line programs on bad input and full disks
    ("itexinfo's status blind to a standard output not written", [("    if (std::fflush(stdout) == 0 && !std::ferror(stdout))\n        return status;",
                                                                    "    if (std::fflush(stdout) == 0 || true)\n        return status;")]),
    ("itexconvert takes --limits at infinity", [("        if (!std::isfinite(converter.low) || !std::isfinite(converter.high)\n            || !std::isfinite(converter.high - converter.low))",
                                                 "        if (false)")]),
    ("itexconvert takes a --percentile of NaN", [("|| !(converter.low >= 0)\n            || !(converter.high <= 100) || !(converter.low <= converter.high))",
                                                  "|| converter.low < 0\n            || converter.high > 100 || converter.low > converter.high)")]),
    ("a stack reads every later header for each picture of a series", [("reader.pictureHeaders(in.picture, 1);", "reader.pictureHeaders(in.picture);")]),
    ("itexstack names a dark or flat it would replace as the input given", [("        readNames.append(role + \" \" + path);",
                                                                           "        readNames.append(\"the input given\");")]),
    ("libtiff's messages left on standard error", [("        keepTiffLibraryMessages();\n        tiffReading = path;", "        tiffReading = path;")]),
    ("libtiff's messages keep Qt's made-up file name", [("    if (message.startsWith(QLatin1String(\"foo: \")))\n        message = message.mid(5);\n", "")]),
    ("itexconvert --verbose without libtiff's messages", [("    QLoggingCategory::setFilterRules(parser.isSet(verboseOption) ? \"itex.tiff.debug=true\" : \"default.debug=false\");\n    if (parser.isSet(outOption)) {",
                                                           "    QLoggingCategory::setFilterRules(parser.isSet(verboseOption) ? \"\" : \"default.debug=false\");\n    if (parser.isSet(outOption)) {")]),
    ("itexstack takes a picture twice where --pictures ranges overlap", [("                chosen[size_t(n - 1)] = true;",
                                                                          "                request.inputs.push_back({path, n - 1});")]),
    ("itexinfo gives zeros as the figures of no finite value", [("    if (!measured)\n        s.min = s.max = s.mean = s.stdDev = qQNaN();\n", "")]),
    ("itexinfo --json gives zeros as the figures of no finite value", [("return measured ? QJsonValue(v) : QJsonValue();", "return QJsonValue(measured ? v : 0.0);")]),
    ("itexstack reads every frame before finding the result's folder missing", [("    if (!QFileInfo(outFolder).isDir())\n        return failure(\"no folder \"", "    if (false)\n        return failure(\"no folder \"")]),
    ("pictureHeaders reads past its count", [("    const int end = count < 0 ? index->count() : int(qMin<qint64>(index->count(), qint64(from) + count));",
                                             "    const int end = index->count();")]),
    # A missing picture named as each front end numbers pictures
    ("the library's missing picture named from 0", [(".arg(number + 1).arg(pictureCount())", ".arg(number).arg(pictureCount())")]),
    ("itex names a missing picture from 1", [('        result.failure.text.replace(number, QString("There is no picture %1 ").arg(picture));\n', "")]),
    # What the exports say they hold
    ("saved values named by the file alone", [("    const QString file = sourceText();", "    const QString file = img ? img->fileName : QString();")]),
    ("saved histogram named by the file alone", [('"count in " + sourceText()', '"count in " + img->fileName')]),
    ("saved values name the picture counted from 0", [("arg(img->fileName).arg(img->picture() + 1)", "arg(img->fileName).arg(img->picture())")]),
    ("a computed picture's view names only the file", [("    info.computed = derived ? derived->derived().name : QString();", "    info.computed = QString();")]),
    ("a frame after a computed picture still named computed", [("    info.computed = derived ? derived->derived().name : QString();",
                                                                 "    if (derived)\n        info.computed = derived->derived().name;")]),
    ("the computation not written to a view", [("        image->setText(computationKey, computation);\n", "")]),
    ("a computed picture saved over the file on view", [("        if (outputIsInput(path, imgData->fileName))\n            reason = \"The output file is the file on view: \" + path;\n        else if (const int replaced",
                                                          "        if (false)\n            reason = \"The output file is the file on view: \" + path;\n        else if (const int replaced")]),
    ("a computed picture saved over its inputs", [("else if (const int replaced = inputs.replacedBy(path); replaced >= 0)",
                                                   "else if (const int replaced = -1; replaced >= 0)")]),
    ("a computed dark's frames not among the inputs", [('        addFilesRead(o.value("provenance").toObject(), files);\n', "")]),
    ("the SVG's and PDF's provenance without the part shown", [("    QImage carrier(1, 1, QImage::Format_RGB32);\n    provenance().writeTo(&carrier);",
                                                                 "    QImage carrier(1, 1, QImage::Format_RGB32);\n    info.writeTo(&carrier);")]),
    # The fit's note under a plot of half a window's width; its errors' digits
    ("the fit's note not broken to the plot's width", [("        if (fits(given)) {", "        if (true) {")]),
    ("the plot's room for the note counts the written lines only",
     [("bottomRoom + noteRoom * int(noteLines().size());", "bottomRoom + noteRoom * int(footnote.count(u'\\n') + 1);")]),
    ("an error rounded up to a power of ten keeps three digits",
     [("    if (std::round(error * std::pow(10.0, decimals)) >= 100)\n        --decimals;\n", "")]),
    # Cuts of a new picture that does not reach the cross
    ("the fit of the picture before kept under an emptied cut", [("    curveChanged(RowCut);\n    curveChanged(ColumnCut);\n    updateCuts();", "    updateCuts();")]),
    ("the row and column of the picture before kept in the cuts' titles", [('    RowCut->setTitle("");\n    ColumnCut->setTitle("");\n', "")]),
    ("a lonely sample drawn as one pixel", [("            p->setBrush(curveColor);\n            p->drawEllipse(line.first(), 2.0, 2.0);\n            p->setBrush(Qt::NoBrush);",
                                             "            p->drawPoint(line.first());")]),
    # A result never replaces a frame it reads; --stats of every picture
    ("itexstack's result may replace a frame of the dark folder", [("            if (isFrameName(name))\n                reading(\"the dark\", folder.filePath(name));",
                                                                    "            if (false)\n                reading(\"the dark\", folder.filePath(name));")]),
    ("itexinfo --stats measures the first picture alone", [("    const int count = first->pictureCount();\n    std::unique_ptr<ImgData> held;",
                                                            "    const int count = 1;\n    std::unique_ptr<ImgData> held;")]),
    ("itexinfo --stats leaves the spread between pictures out", [("(p.stdDev * p.stdDev + (p.mean - out->mean) * (p.mean - out->mean))",
                                                                  "(p.stdDev * p.stdDev)")]),
    ("itexinfo --stats passes over a picture it cannot read", [("            *reason = QString(\"picture %1 of %2: %3\").arg(k + 1).arg(count).arg(next.failure.text);\n            return false;",
                                                                "            continue;")]),
    # A noted plot's least height
    ("a plot's note squeezes its own curve", [("                                        : qMax(plainMinimumHeight, topRoom + bottomSpace() + notedPlotHeight));",
                                               "                                        : plainMinimumHeight);")]),
    ("a plot's room for its note not kept when the note comes", [("    footnote = text;\n    keepRoomForNote();\n", "    footnote = text;\n")]),
]


def source_files(src):
    for d in SOURCE_DIRS:
        for dirpath, _, files in os.walk(os.path.join(src, d)):
            for f in files:
                if f.endswith((".cpp", ".h", ".ui", ".py")) or f == "CMakeLists.txt":
                    yield os.path.join(dirpath, f)


def plant(src, replacements):
    """Applies the replacements; returns {path: original text}, or None when a text is not found once."""
    originals = {}
    for old, new in replacements:
        hits = []
        for path in source_files(src):
            with open(path, encoding="utf-8") as fh:
                current = fh.read()
            if current.count(old) == 1:
                hits.append((path, current))
            elif old in current:
                hits.extend([(path, current)] * 2)
        if len(hits) != 1:
            restore(originals)
            return None
        path, current = hits[0]
        originals.setdefault(path, current)
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(current.replace(old, new))
    return originals


def restore(originals):
    for path, text in originals.items():
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(text)


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("scratch", nargs="?", default="/tmp/itex-plantfaults")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only", action="append", default=[], help="plant only the faults whose name holds this text")
    ap.add_argument("--shard", default="0/1", help="K/N: only the faults whose index is K modulo N")
    ap.add_argument("--check", action="store_true", help="only list the faults whose text is not in the sources")
    args = ap.parse_args()

    if args.check:
        missing = 0
        for name, replacements in FAULTS:
            originals = plant(ROOT, replacements)
            if originals is None:
                print(f"{name}: NOT PLANTABLE", flush=True)
                missing += 1
            else:
                restore(originals)
        sys.exit(1 if missing else 0)

    src = os.path.join(args.scratch, "src")
    build = os.path.join(args.scratch, "build")
    os.makedirs(args.scratch, exist_ok=True)
    # The working tree as it is, including changes not yet committed.
    files = run(["git", "-C", ROOT, "ls-files", "--cached", "--others", "--exclude-standard"]).stdout.split()
    for f in files:
        target = os.path.join(src, f)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if not os.path.exists(target) or open(os.path.join(ROOT, f), "rb").read() != open(target, "rb").read():
            shutil.copy2(os.path.join(ROOT, f), target)
    if not os.path.exists(os.path.join(build, "build.ninja")):
        # Quick rebuilds: light optimisation, no debug information, and moc runs that do not wait
        # for every library a target links.
        r = run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG", "-DCMAKE_AUTOGEN_ORIGIN_DEPENDS=OFF",
                 "-DITEX_BUILD_BENCH=OFF"])
        if r.returncode:
            sys.exit(r.stdout)
    r = run(["cmake", "--build", build, "-j", str(args.jobs)])
    if r.returncode:
        sys.exit("the unchanged sources do not build:\n" + r.stdout[-3000:])
    r = run(["ctest", "--test-dir", build, "-j", str(args.jobs)])
    if r.returncode:
        sys.exit("the unchanged sources fail their tests:\n" + r.stdout[-3000:])

    shard, shards = (int(x) for x in args.shard.split("/"))
    missed = 0
    for index, (name, replacements) in enumerate(FAULTS):
        if args.only and not any(word in name for word in args.only):
            continue
        if index % shards != shard:
            continue
        originals = plant(src, replacements)
        if originals is None:
            print(f"{name}: NOT PLANTED (text not found once)", flush=True)
            missed += 1
            continue
        try:
            r = run(["cmake", "--build", build, "-j", str(args.jobs)])
            if r.returncode:
                print(f"{name}: does not build", flush=True)
                missed += 1
                continue
            r = run(["ctest", "--test-dir", build, "-j", str(args.jobs), "--output-on-failure"])
            failed = sorted(set(re.findall(r"^FAIL!  : (\S+?)\(", r.stdout, re.M)))
            crashed = re.findall(r"\d+ - (\S+) \((?:SEGFAULT|Subprocess aborted|Timeout|Failed)\)", r.stdout)
            if r.returncode == 0:
                print(f"{name}: NOT CAUGHT", flush=True)
                missed += 1
            else:
                print(f"{name}: {', '.join(failed) or ', '.join(crashed) or 'failed'}", flush=True)
        finally:
            restore(originals)
    # Leave the scratch build matching the sources again.
    run(["cmake", "--build", build, "-j", str(args.jobs)])
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
