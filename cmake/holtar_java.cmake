# The JDK: javac and java for holtar.jar and its tests, jni.h for the bridge and
# libjvm for the tests that embed a JVM, all of the same JDK (17 or later).
find_package(Java 17 REQUIRED COMPONENTS Development Runtime)
if(NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_HOME)
  # The JDK whose compiler builds the jar, not whichever FindJNI meets first.
  get_filename_component(_holtar_jdk ${Java_JAVAC_EXECUTABLE} REALPATH)
  get_filename_component(_holtar_jdk ${_holtar_jdk} DIRECTORY)
  get_filename_component(_holtar_jdk ${_holtar_jdk} DIRECTORY)
  set(JAVA_HOME ${_holtar_jdk})
endif()
find_package(JNI REQUIRED COMPONENTS JVM)
include(UseJava)
