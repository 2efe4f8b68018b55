#include <QApplication>
#include <QFrame>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QFrame body;
    body.show();
    return app.exec();
}
