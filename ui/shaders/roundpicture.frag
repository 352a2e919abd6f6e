#version 440

layout(location = 0) in vec2 vPictureCoord;
layout(location = 1) in vec3 vDisc;

layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};

layout(binding = 1) uniform sampler2D picture;

void main()
{
    // A pixel wide soft edge, as the rounded rectangles behind and around the avatar have.
    float coverage = clamp(vDisc.z - length(vDisc.xy) + 0.5, 0.0, 1.0);
    // The picture's colours are premultiplied: the whole colour scales.
    fragColor = texture(picture, vPictureCoord) * (coverage * qt_Opacity);
}
