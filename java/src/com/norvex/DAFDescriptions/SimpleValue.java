package com.norvex.DAFDescriptions;

/**
 * A value of the model, real-time and historical services: its type code and the member of the value union that
 * the code selects. The codes and the member of {@link SimpleValue_tagV} each one uses:
 * <ul>
 * <li>0: null, no value;</li>
 * <li>1: resource identifier, {@code resource_value};</li>
 * <li>2: URI, {@code uri_value};</li>
 * <li>3: string, {@code string_value};</li>
 * <li>4: boolean, {@code boolean_value};</li>
 * <li>5: signed 32-bit integer, {@code int_value} (a value received is sign-extended; of a value given to the
 * library only the low 32 bits count);</li>
 * <li>6: unsigned 32-bit integer, {@code unsigned_value} (a value received is 0 to 4294967295; of a value given
 * to the library only the low 32 bits count);</li>
 * <li>7: double, {@code double_value};</li>
 * <li>8: complex number, 9: date and time, 10: 64-bit unsigned integer, 12: 16-bit signed integer: a value
 * received carries the code with no member filled, and a value given to the library carries its code only;</li>
 * <li>101 to 110: a sequence of the types 1 to 10 in the same order. Only 101, resource identifiers, is received
 * with its elements ({@code resource_values}); the others are received as their code alone, and a sequence given
 * to the library carries its code only.</li>
 * </ul>
 * The members the code does not select are left unset in a value received and are not read from a value given
 * to the library.
 */
public class SimpleValue {
    private int type;
    private SimpleValue_tagV v;

    /** The type code (see the class description): 7 for a double, 3 for a string, 0 for no value. */
    public int getType() {
        return type;
    }

    public void setType(int type) {
        this.type = type;
    }

    public SimpleValue_tagV getV() {
        return v;
    }

    public void setV(SimpleValue_tagV v) {
        this.v = v;
    }
}
