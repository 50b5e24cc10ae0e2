#version 330

// Recolours a layer-encoded avatar through a palette strip.
// A layer pixel's grey level g holds palette index g/16 (the generator writes
// 16*index + 8, so rounding never moves it to a neighbour). The strip is one
// pixel high; pixel i is colour i. An index at or past the strip's width gives
// opaque black, as if the strip went on with its black padding.

in vec2 fragTexCoord;
in vec4 fragColor;

uniform sampler2D texture0;
uniform sampler2D palette;

out vec4 finalColor;

void main()
{
    vec4 texel = texture(texture0, fragTexCoord);
    int index = int(texel.r*255.0 + 0.5)/16;
    int width = textureSize(palette, 0).x;
    vec4 colour = (index < width)? texelFetch(palette, ivec2(index, 0), 0) : vec4(0.0, 0.0, 0.0, 1.0);
    finalColor = vec4(colour.rgb, colour.a*texel.a)*fragColor;
}
