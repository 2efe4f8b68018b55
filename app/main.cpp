#include "body.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int result = 0;
    {
        Body body;
        body.show();
        result = app.exec();
    }
    return result;
}
