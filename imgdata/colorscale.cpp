#include "colorscale.h"

void ColorScale::fillTable(int lo, int hi, uchar* table) const
{
    for (int k = lo; k <= hi; ++k)
        table[k] = uchar(valueToIndex(double(k)));
}
