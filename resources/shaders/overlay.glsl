// The 2D layer (bound to unit 1), composited premultiplied by the overlay pass.
void main()
{
    gl_FragColor = texture2D(panelTexture, vPosition / resolution.xy);
}
