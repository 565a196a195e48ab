// Shared by every program. Positions arrive in clip space; the fragment position in target
// pixels (origin at the bottom left) is handed on, with the quad's colour, texture coordinates
// and raster row.
attribute vec2 position;
attribute vec4 colorAttr;
attribute vec2 texcoord;
attribute float textureRow;
attribute float bucketCount;
attribute float bucketOffset;

uniform vec4 resolution;

varying vec4 vColor;
varying vec2 vTexcoord;
varying vec2 vPosition;
varying float vTextureRow;
varying float vBucketCount;
varying float vBucketOffset;

void main()
{
    vColor = colorAttr;
    vTexcoord = texcoord;
    vTextureRow = textureRow;
    vBucketCount = bucketCount;
    vBucketOffset = bucketOffset;
    vPosition = ((position + 1.0) / 2.0) * resolution.xy;
    gl_Position = vec4(position, 0.0, 1.0);
}
