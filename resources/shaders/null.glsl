// A plain copy of unit 0.
uniform sampler2D sourceTexture;

void main()
{
    gl_FragColor = texture2D(sourceTexture, vPosition / resolution.xy);
}
