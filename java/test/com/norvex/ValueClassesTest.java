package com.norvex;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Array;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Calendar;
import java.util.Date;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;

/**
 * The value classes: every property has a public getter ({@code is} for booleans) and setter of one type, and each
 * getter returns what its own setter stored, with all properties set at once so that two properties sharing a field
 * show. Long properties keep all 64 bits: the bridge does its own narrowing.
 */
class ValueClassesTest {
    private static boolean isValueClass(Class<?> c) {
        if (c.isInterface() || c.isEnum() || List.class.isAssignableFrom(c) || Modifier.isAbstract(c.getModifiers())) {
            return false;
        }
        for (Method m : c.getDeclaredMethods()) {
            if (m.getName().startsWith("set") && !Modifier.isStatic(m.getModifiers())) {
                return true;
            }
        }
        return false;
    }

    private static List<Class<?>> valueClasses() {
        List<Class<?>> found = new ArrayList<>();
        for (Class<?> c : JavaSideClasses.all()) {
            if (isValueClass(c)) {
                found.add(c);
            }
        }
        return found;
    }

    /** A value for the n-th property of a class, different from the type's default and from the other properties. */
    private static Object sample(Class<?> type, int n) throws ReflectiveOperationException {
        if (type == long.class) {
            return Long.MIN_VALUE + n;
        }
        if (type == int.class) {
            return -1000 - n;
        }
        if (type == double.class) {
            return n + 0.25;
        }
        if (type == boolean.class) {
            return true;
        }
        if (type == String.class) {
            return "text " + n;
        }
        if (type == Date.class) {
            return new Date(-1500L - n);
        }
        if (type == Calendar.class) {
            return Calendar.getInstance();
        }
        if (type.isArray()) {
            Object array = Array.newInstance(type.getComponentType(), 1);
            Array.set(array, 0, sample(type.getComponentType(), n));
            return array;
        }
        return type.getConstructor().newInstance();
    }

    @Test
    void valueClassesOfEveryFamilyAreFound() {
        List<String> names = new ArrayList<>();
        for (Class<?> c : valueClasses()) {
            names.add(c.getName());
        }
        for (String expected : List.of("com.norvex.DAFIdentifiers.ULongLong",
                "com.norvex.DAFDescriptions.SimpleValue_tagV", "com.norvex.GDAFilteredQuery.FilterNode_n",
                "com.norvex.GDAEvents.ResourceChangeEvent",
                "com.norvex.DAIS.DataAccess.Group.State", "com.norvex.DAIS.HDA.ValueIO.TimeSeriesItem")) {
            assertTrue(names.contains(expected), expected + " in " + names);
        }
    }

    @TestFactory
    Stream<DynamicTest> gettersReturnWhatTheirSettersStored() {
        return valueClasses().stream().map(c -> DynamicTest.dynamicTest(c.getSimpleName(), () -> {
            Object object = c.getConstructor().newInstance();
            Map<Method, Object> stored = new LinkedHashMap<>();
            int n = 0;
            for (Method setter : c.getDeclaredMethods()) {
                if (!setter.getName().startsWith("set") || Modifier.isStatic(setter.getModifiers())) {
                    continue;
                }
                assertEquals(1, setter.getParameterCount(), setter.toString());
                assertEquals(void.class, setter.getReturnType(), setter.toString());
                Class<?> type = setter.getParameterTypes()[0];
                String property = setter.getName().substring(3);
                Method getter = c.getMethod((type == boolean.class ? "is" : "get") + property);
                assertEquals(type, getter.getReturnType(), getter.toString());
                Object value = sample(type, n++);
                setter.invoke(object, value);
                stored.put(getter, value);
            }
            for (Map.Entry<Method, Object> e : stored.entrySet()) {
                Object read = e.getKey().invoke(object);
                if (e.getKey().getReturnType().isPrimitive() || read instanceof String) {
                    assertEquals(e.getValue(), read, e.getKey().toString());
                } else {
                    assertSame(e.getValue(), read, e.getKey().toString());
                }
            }
            long getters = Stream.of(c.getDeclaredMethods())
                    .filter(m -> m.getName().matches("(get|is)[A-Z].*") && m.getParameterCount() == 0).count();
            assertEquals(stored.size(), getters, "every getter of " + c + " has its setter");
        }));
    }
}
