package com.norvex.DAFDescriptions;

import com.norvex.DAFIdentifiers.ResourceID;

/** The value union of a {@link SimpleValue}; only the member named by the value's type code is meaningful. */
public class SimpleValue_tagV {
    private ResourceID resource_value;
    private String uri_value;
    private String string_value;
    private boolean boolean_value;
    private long int_value;
    private long unsigned_value;
    private double double_value;
    private ResourceID[] resource_values;

    public ResourceID getResource_value() {
        return resource_value;
    }

    public void setResource_value(ResourceID resource_value) {
        this.resource_value = resource_value;
    }

    public String getUri_value() {
        return uri_value;
    }

    public void setUri_value(String uri_value) {
        this.uri_value = uri_value;
    }

    public String getString_value() {
        return string_value;
    }

    public void setString_value(String string_value) {
        this.string_value = string_value;
    }

    public boolean isBoolean_value() {
        return boolean_value;
    }

    public void setBoolean_value(boolean boolean_value) {
        this.boolean_value = boolean_value;
    }

    public long getInt_value() {
        return int_value;
    }

    public void setInt_value(long int_value) {
        this.int_value = int_value;
    }

    public long getUnsigned_value() {
        return unsigned_value;
    }

    public void setUnsigned_value(long unsigned_value) {
        this.unsigned_value = unsigned_value;
    }

    public double getDouble_value() {
        return double_value;
    }

    public void setDouble_value(double double_value) {
        this.double_value = double_value;
    }

    public ResourceID[] getResource_values() {
        return resource_values;
    }

    public void setResource_values(ResourceID[] resource_values) {
        this.resource_values = resource_values;
    }
}
