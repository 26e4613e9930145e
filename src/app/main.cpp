#include <QApplication>

// Placeholder entry; start-up and device selection replace it.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return 0;
}
