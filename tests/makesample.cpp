// Writes a synthetic ITEX picture with gradients, spots and a realistic header
// text, so that the viewer can be tried without a camera file.

#include "itexwriter.h"

#include <QCoreApplication>

#include <cmath>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const int width = 480, height = 360;
    QVector<quint16> pixels(width * height);
    struct Spot
    {
        // Centre and radius are in pixels; peak is what the spot adds at its centre.
        double x, y, r, peak;
    };
    const Spot spots[] = {{120, 90, 6, 9000}, {300, 200, 14, 6000}, {400, 80, 3, 14000}, {200, 300, 9, 4000}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The ramps reach 800 + 5748 + 7180 = 13728 in the last corner, and the ripple adds or
            // takes at most 400.
            double v = 800 + 12.0 * x + 20.0 * y + 400 * std::sin(x / 17.0) * std::cos(y / 23.0);
            for (const Spot& s : spots) {
                const double d2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                // At distance r the spot has fallen to exp(-1/2), about 61 percent: 9000 becomes
                // roughly 5459.
                v += s.peak * std::exp(-d2 / (2 * s.r * s.r));
            }
            // Converting a double outside the range of quint16 is undefined, so the value is
            // clamped first.
            pixels[y * width + x] = quint16(std::min(65535.0, std::max(0.0, v)));
        }
    }
    // The area repeats width and height as text and has to be changed along with them.
    ItexFile f = ItexFile::picture(width, height, pixels,
                                   "Prop_ExposureTime1=0.05,areSource=\"0,0,480,360\",Prop_Camera=\"Synthetic, 16 bit\","
                                   "Prop_Date=2026/12/31,Prop_Comment=sample written by the build,");
    f.words[6] = 2;
    f.words[7] = 1;
    f.write(QString::fromLocal8Bit(argv[1]));
    return 0;
}
