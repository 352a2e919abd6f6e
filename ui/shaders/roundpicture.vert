#version 440

layout(location = 0) in vec4 position;
layout(location = 1) in vec2 pictureCoord;
// x, y: the point's offset from the circle's centre; z: the circle's radius (item units).
layout(location = 2) in vec3 disc;

layout(location = 0) out vec2 vPictureCoord;
layout(location = 1) out vec3 vDisc;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};

void main()
{
    vPictureCoord = pictureCoord;
    vDisc = disc;
    gl_Position = qt_Matrix * position;
}
