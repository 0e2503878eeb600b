/*
 * Creates the application object first, since Qt widgets need one to exist.
 */
#include "Application.h"
#include "uMain.h"

int main(int argc, char** argv) {
    Application app(argc, argv);
    TfmMain window;
    window.show();
    return app.exec();
}
